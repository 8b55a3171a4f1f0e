// The user's cartridge images: the list with each image's status, adding files
// or folders (also by dropping them on the window), locating a moved file and
// removing an entry.
import { useEffect, useRef, useState } from "preact/hooks";
import { openDialog } from "../../lib/api";
import { addRoms, locateRom, removeRom } from "../../lib/data";
import { report, useAction, useAlive, useBusyRows, useLauncherEvent } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { mobile } from "../../lib/labels";
import { toast } from "../../lib/toast";
import type { RomView } from "../../lib/types";
import { RomRow } from "./RomRow";

export const DS_ROM = [{ name: "DS ROM", extensions: ["nds"] }];
export const fileName = (path: string) => path.split(/[/\\]/).pop() ?? path;

/** The native open dialog's paths; none when cancelled. */
async function pick(options: Parameters<typeof openDialog>[0]): Promise<string[]> {
  const picked = await openDialog(options);
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

/** The file names that more than one image of the list has. */
function repeatedNames(roms: RomView[]): Set<string> {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const rom of roms) {
    const name = fileName(rom.path);
    (seen.has(name) ? twice : seen).add(name);
  }
  return twice;
}

export function SettingsRoms({ first }: { first: Promise<RomView[]> }) {
  const [roms, setRoms] = useState<RomView[]>([]);
  const [dropping, setDropping] = useState(false);
  const [adding, runAdd] = useAction();
  const [choosing, runChoose] = useAction();
  const [rowWork, runRow] = useBusyRows<string>();
  const alive = useAlive();
  // A list from add, locate or remove is newer than the list asked for at creation.
  const listChanged = useRef(false);

  const takeList = (list: RomView[]) => {
    if (!alive.current) return;
    listChanged.current = true;
    setRoms(list);
  };

  const addPaths = (paths: string[]) =>
    paths.length > 0 &&
    runAdd(async () => {
      const result = await addRoms(paths);
      // The answer is this view's: a later visit shows the list afresh.
      if (!alive.current) return;
      takeList(result.library);
      if (result.refused.length > 0) toast(result.refused.join("\n"), true);
      else if (result.added === 1) toast("ROM added.");
      else if (result.added > 1) toast(`${result.added} ROMs added.`);
    });

  useEffect(() => {
    first.then(
      (list) => alive.current && !listChanged.current && setRoms(list),
      (e) => alive.current && report(e),
    );
  }, []);
  // Files dropped anywhere on the window while this view shows.
  useLauncherEvent("drag-enter", () => setDropping(true));
  useLauncherEvent("drag-leave", () => setDropping(false));
  useLauncherEvent<{ paths?: string[] } | null>("drag-drop", (e) => {
    setDropping(false);
    void addPaths(e.payload?.paths ?? []);
  });

  // Busy from the open dialog to the end of the adding, which reports its own failure.
  const choose = (options: Parameters<typeof openDialog>[0]) =>
    runChoose(async () => {
      const paths = await pick(options);
      if (alive.current) await addPaths(paths);
    });
  const addFiles = () => choose({ title: "Add ROMs", multiple: true, filters: DS_ROM });
  const addFolder = () => choose({ title: "Select ROM folder", directory: true, multiple: false });

  const locate = (rom: RomView) =>
    runRow(rom.path, async () => {
      const to = await openDialog({ title: `Locate ${fileName(rom.path)}`, multiple: false, filters: DS_ROM });
      if (to !== null) takeList(await locateRom(rom.path, to));
    });
  const remove = (rom: RomView) => runRow(rom.path, async () => takeList(await removeRom(rom.path)));

  const repeated = repeatedNames(roms);
  return (
    <section class="settings-roms">
      <h2 class="section-label">ROMs</h2>
      <div class={dropping ? "window roms dropping" : "window roms"}>
        <ul class="rows">
          {roms.length === 0 ? (
            <li class="empty">No ROMs yet. Add your own dumps of Kelvari Black or White, or drop them here.</li>
          ) : (
            roms.map((rom) => (
              <RomRow key={rom.path} rom={rom} sameName={repeated.has(fileName(rom.path))} working={rowWork.has(rom.path)}
                onLocate={locate} onRemove={remove} />
            ))
          )}
        </ul>
        <div class="inline foot">
          <span class="muted small grow">ROMs are verified against known good dumps.</span>
          {!mobile && (
            <button disabled={adding || choosing} onClick={addFolder}>
              <Icon name="folder" />
              Add folder
            </button>
          )}
          <button class="primary" disabled={adding || choosing} onClick={addFiles}>
            <Icon name="plus" />
            {adding ? "Verifying" : "Add ROMs"}
          </button>
        </div>
      </div>
    </section>
  );
}
