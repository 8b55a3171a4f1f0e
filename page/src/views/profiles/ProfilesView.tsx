// The Profiles view: every profile as a row to select, set up, copy, rename,
// delete or move, and a form for a new one. Rows are drawn from the overview
// alone; every change ends with a refresh so they show what the launcher holds.
import { useEffect, useRef, useState } from "preact/hooks";
import { openDialog } from "../../lib/api";
import {
  duplicateProfile,
  moveProfileData,
  openFolder,
  renameProfile,
  romLibrary,
  setProfileDataRoot,
  setProfileGame,
  setProfileLanguage,
  setProfileVersion,
  usableGames,
  usableLanguages,
  type Language,
} from "../../lib/data";
import { attempt, useAlive, useBusyRows } from "../../lib/hooks";
import { toast } from "../../lib/toast";
import type { Game, Overview, Profile } from "../../lib/types";
import type { ProfilesProps } from "../../lib/view-props";
import { DeleteProfile } from "./DeleteProfile";
import { NewProfile } from "./NewProfile";
import type { Move } from "./ProfileData";
import { ENGLISH, ProfileRow, type RowActions } from "./ProfileRow";
import { RenameRow } from "./RenameRow";
import { useWholeLines } from "./wholeLines";
import "./profiles.css";

export { gameLock, languageLock } from "./locks";

export function versionChoices(ov: Overview): string[] {
  return ["latest", ...(ov.localBuild ? ["local"] : []), ...ov.installed];
}

const folderDialog = (title: string) => openDialog({ title, directory: true, multiple: false, filters: [] });

export function ProfilesView({ ov, selected, onSelect, onRefresh }: ProfilesProps) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renamed, setRenamed] = useState<string | null>(null);
  const [toDelete, setToDelete] = useState<string | null>(null);
  const [pendingMove, setPendingMove] = useState<Move | null>(null);
  const [games, setGames] = useState<Game[]>([]);
  const [languages, setLanguages] = useState<Language[]>([]);
  // Rows with a short command under way, and rows whose data moves (moves of different profiles may overlap).
  const [working, runRow] = useBusyRows<string>();
  const [moving, runMove] = useBusyRows<string>();
  const alive = useAlive();
  const selectedNow = useRef(selected);
  selectedNow.current = selected;

  useEffect(() => {
    romLibrary().then(
      (rows) => {
        if (!alive.current) return;
        setGames(usableGames(rows));
        setLanguages(usableLanguages(rows));
      },
      () => {},
    );
  }, []);

  const gameChoices: Game[] = games.length ? games : ["black"];
  const languageChoices: Language[] = languages.length ? languages : [ENGLISH];
  const versions = versionChoices(ov);

  /** A row's action: the command, the refresh, the success toast; the row's controls wait for it. */
  const rowStep = (name: string, command: () => Promise<unknown>, done?: string) =>
    runRow(name, async () => {
      await command();
      await onRefresh();
      if (done) toast(done);
    });

  /** A select's change: on failure the select shows the profile's value again. */
  const choose = async (select: HTMLSelectElement, was: string, name: string, command: () => Promise<unknown>) => {
    if (!(await rowStep(name, command))) select.value = was;
  };

  const rename = (from: string, to: string) => {
    if (working.has(from)) return;
    rowStep(from, async () => {
      await renameProfile(from, to);
      if (selectedNow.current === from) onSelect(to.trim());
      if (!alive.current) return;
      setRenaming((r) => (r === from ? null : r));
      setRenamed(to.trim());
    });
  };
  const cancelRename = () => {
    setRenamed(renaming);
    setRenaming(null);
  };

  const actions = (name: string, p: Profile, move: Move | null): RowActions => ({
    select: () => onSelect(name),
    version: (s, v) => choose(s, p.version, name, () => setProfileVersion(name, v)),
    game: (s, v) => choose(s, p.game || "black", name, () => setProfileGame(name, v)),
    language: (s, v) => choose(s, p.language || "en", name, () => setProfileLanguage(name, v)),
    folder: () => runRow(name, () => openFolder("profile", name)),
    copy: () => rowStep(name, () => duplicateProfile(name), "Profile copied."),
    rename: () => setRenaming(name),
    remove: () => setToDelete(name),
    chooseData: () =>
      attempt(async () => {
        const folder = await folderDialog("Game data folder");
        if (folder) void rowStep(name, () => setProfileDataRoot(name, folder));
      }),
    askMove: () =>
      attempt(async () => {
        const folder = await folderDialog("Move game data to");
        if (folder && alive.current) setPendingMove({ name, folder });
      }),
    confirmMove: () => {
      if (!move) return;
      setPendingMove(null);
      runMove(name, async () => {
        toast(await moveProfileData(name, move.folder));
        await onRefresh();
      });
    },
    cancelMove: () => setPendingMove(null),
    defaultData: () => rowStep(name, () => setProfileDataRoot(name, "")),
  });

  const listBox = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  useWholeLines(listBox, list);

  return (
    <section class="page profiles-view">
      <header class="page-head">
        <h1>Profiles</h1>
      </header>

      <section class="profiles-list">
        <h2 class="section-label">Profiles</h2>
        <div class="window" ref={listBox}>
          <ul class="rows" ref={list}>
            {ov.profiles.map((p) => {
              const name = p.name;
              const move = pendingMove?.name === name ? pendingMove : null;
              return (
                <li key={name} class={`profile-row${name === selected ? " chosen" : ""}`}>
                  {renaming === name ? (
                    <RenameRow name={name} busy={working.has(name)} onSave={(to) => rename(name, to)} onCancel={cancelRename} />
                  ) : (
                    <ProfileRow
                      profile={p}
                      chosen={name === selected}
                      running={ov.running.includes(name)}
                      busy={working.has(name)}
                      moving={moving.has(name)}
                      move={move}
                      versions={versions}
                      games={gameChoices}
                      languages={languageChoices}
                      takeFocus={renamed === name}
                      act={actions(name, p, move)}
                    />
                  )}
                </li>
              );
            })}
          </ul>
        </div>
      </section>

      <NewProfile versions={versions} onSelect={onSelect} onRefresh={onRefresh} />

      <DeleteProfile name={toDelete} onClose={() => setToDelete(null)} onRefresh={onRefresh} />
    </section>
  );
}
