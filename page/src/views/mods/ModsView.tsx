// The Mods view: the profile's installed mods, adding a package or a folder,
// and the catalogue.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { Modal } from "../../app/Modal";
import { openDialog } from "../../lib/api";
import { modsAdd, modsInspect, modsRemove, openFolder } from "../../lib/data";
import { report, useAction, useAlive } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { mobile } from "../../lib/labels";
import { useStore } from "../../lib/store";
import { toast } from "../../lib/toast";
import type { ModInfo } from "../../lib/types";
import type { ModsProps } from "../../lib/view-props";
import { CatalogSection } from "./CatalogSection";
import { InstalledMods } from "./InstalledMods";
import { packageLabel, profileFacts } from "./rules";
import { fetchMods, heldMods, modLists } from "./store";
import "./mods.css";

type Pending = { path: string; label: string };

export function ModsView({ ov, selected, onSelect }: ModsProps) {
  const facts = useMemo(() => profileFacts(ov, selected), [ov, selected]);
  const mods = heldMods(useStore(modLists), selected);
  const [pending, setPending] = useState<Pending | null>(null);
  const [toRemove, setToRemove] = useState<ModInfo | null>(null);
  const [adding, runAdd] = useAction();
  const [removing, runRemove] = useAction();
  const alive = useAlive();
  const shown = useRef(selected);
  shown.current = selected;

  useEffect(() => {
    const profile = selected;
    fetchMods(profile).catch((e) => {
      if (alive.current && shown.current === profile) report(e);
    });
  }, [selected]);

  const addPackage = () =>
    runAdd(async () => {
      const path = await openDialog({
        title: "Add mod",
        directory: false,
        multiple: false,
        filters: [{ name: "Mod package", extensions: ["bw"] }],
      });
      if (path === null) return;
      const info = await modsInspect(path);
      if (alive.current) setPending({ path, label: packageLabel(info) });
    });

  const addFolder = () =>
    runAdd(async () => {
      const path = await openDialog({ title: "Add mod folder", directory: true, multiple: false, filters: [] });
      if (path === null) return;
      await modsAdd(selected, path);
      await fetchMods(selected);
      toast("Mod added.");
    });

  const confirmAdd = () =>
    pending &&
    runAdd(async () => {
      await modsAdd(selected, pending.path);
      if (alive.current) setPending(null);
      await fetchMods(selected);
      toast("Mod added.");
    });

  const confirmRemove = () =>
    toRemove &&
    runRemove(async () => {
      await modsRemove(selected, toRemove.folder);
      if (alive.current) setToRemove(null);
      await fetchMods(selected);
    });

  const onRemove = useCallback((mod: ModInfo) => setToRemove(mod), []);
  const openModsFolder = () => openFolder("mods", selected).catch(report);
  const locked = facts.running;

  return (
    <section class="page mods">
      <header class="page-head">
        <h1>Mods</h1>
      </header>
      <div class="mods-bar">
        <label class="field mods-profile">
          <span>Profile</span>
          <select value={selected} onChange={(e) => onSelect(e.currentTarget.value)}>
            {ov.profiles.map((p) => (
              <option key={p.name} value={p.name}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <span class="grow" />
        <button class="primary" disabled={locked || adding} onClick={addPackage}>
          <Icon name="upload" />
          Add .bw file
        </button>
        {!mobile && (
          <>
            <button disabled={locked || adding} onClick={addFolder}>
              <Icon name="plus" />
              Add folder
            </button>
            <button class="quiet outlined" onClick={openModsFolder}>
              <Icon name="folder" />
              Open folder
            </button>
          </>
        )}
      </div>
      {locked && <p class="muted mods-running">Close the game to change mods.</p>}
      <InstalledMods profile={selected} mods={mods} facts={facts} onRemove={onRemove} />
      <CatalogSection profile={selected} mods={mods} facts={facts} />

      <Modal open={pending !== null} onClose={() => setPending(null)} label="Add mod?">
        {pending && (
          <>
            <h2>Add mod?</h2>
            <p>{pending.label}</p>
            <div class="buttons">
              <button onClick={() => setPending(null)}>Cancel</button>
              <button class="primary" disabled={adding} onClick={confirmAdd}>
                Add
              </button>
            </div>
          </>
        )}
      </Modal>
      <Modal open={toRemove !== null} onClose={() => setToRemove(null)} label={`Remove ${toRemove?.name ?? ""}?`}>
        {toRemove && (
          <>
            <h2>Remove {toRemove.name}?</h2>
            <p>Deletes the mod folder from this profile.</p>
            <div class="buttons">
              <button onClick={() => setToRemove(null)}>Cancel</button>
              <button class="primary danger" disabled={removing} onClick={confirmRemove}>
                Remove
              </button>
            </div>
          </>
        )}
      </Modal>
    </section>
  );
}
