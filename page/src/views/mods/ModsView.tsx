import type { ComponentChildren } from "preact";
import { memo } from "preact/compat";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, openDialog } from "../../lib/api";
import { catalogInstall, getSettings, modsAdd, modsInspect, modsRemove, modsSetEnabled, openFolder } from "../../lib/data";
import { Icon } from "../../lib/icon";
import { mobile } from "../../lib/labels";
import { toast } from "../../lib/toast";
import type { CatalogMod, ModInfo } from "../../lib/types";
import type { ModsProps } from "../../lib/view-props";
import { ModIcon } from "./ModIcon";
import { Windowed } from "./Windowed";
import {
  byCatalogId,
  catalogSize,
  catalogState,
  gameName,
  localDescription,
  localName,
  packageLabel,
  profileFacts,
  requirement,
  type CatalogState,
} from "./rules";
import {
  beginCatalogInstall,
  catalogLoading,
  fetchCatalog,
  fetchMods,
  heldCatalog,
  heldMods,
  runningCatalogInstall,
  useModsStore,
} from "./store";
import "./mods.css";

/** A modal dialog shown while `open`; Escape closes it like its Cancel button. */
function Modal({ open, onClose, children }: { open: boolean; onClose: () => void; children: ComponentChildren }) {
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const dialog = ref.current!;
    if (open && !dialog.open) dialog.showModal();
    if (!open && dialog.open) dialog.close();
  }, [open]);
  return (
    <dialog class="modal" ref={ref} onClose={onClose}>
      {open && children}
    </dialog>
  );
}

type ModRowProps = {
  mod: ModInfo;
  req: string;
  locked: boolean;
  game: "black" | "white";
  onSwitch: (mod: ModInfo, enabled: boolean) => void;
  onRemove: (mod: ModInfo) => void;
};

const ModRow = memo(function ModRow({ mod, req, locked, game, onSwitch, onRemove }: ModRowProps) {
  const on = mod.enabled && req === "";
  return (
    <li class={on ? undefined : "dim"}>
      <button
        class="switch"
        role="switch"
        aria-checked={on}
        aria-label={mod.name}
        title={req || (on ? "On" : "Off")}
        disabled={locked || req !== ""}
        onClick={() => onSwitch(mod, !on)}
      >
        <span class="knob" />
      </button>
      <ModIcon icon={mod.icon} game={game} />
      <div class="main">
        <span class="title">{mod.name}</span>
        {mod.name !== mod.folder && <span class="sub">{mod.folder}</span>}
      </div>
      {!mod.hasManifest && <span class="badge">No manifest</span>}
      {req !== "" && (
        <span class="badge" title={req}>
          Unavailable
        </span>
      )}
      <div class="actions">
        <button class="quiet danger" title="Remove" aria-label="Remove" disabled={locked} onClick={() => onRemove(mod)}>
          <Icon name="trash" />
        </button>
      </div>
    </li>
  );
});

type CatalogRowProps = {
  mod: CatalogMod;
  language: string;
  game: "black" | "white";
  req: string;
  state: CatalogState;
  installing: boolean;
  disabled: boolean;
  onInstall: (mod: CatalogMod, state: CatalogState) => void;
};

const CatalogRow = memo(function CatalogRow(p: CatalogRowProps) {
  const { mod } = p;
  let action;
  if (p.state === "installed") {
    action = (
      <span class="badge ok">
        <Icon name="check" size={14} />
        Installed
      </span>
    );
  } else if (p.req === "") {
    action = (
      <button
        class={p.state === "update" ? "primary" : undefined}
        disabled={p.disabled}
        onClick={() => p.onInstall(mod, p.state)}
      >
        <Icon name="download" />
        {p.installing ? "Installing" : p.state === "update" ? "Update" : "Install"}
      </button>
    );
  } else {
    action = (
      <span title={p.req}>
        <button disabled>Unavailable</button>
      </span>
    );
  }
  const facts = [mod.author, mod.version, catalogSize(mod.size)].join(" · ");
  return (
    <li class="mods-catalog-row">
      <ModIcon icon={mod.icon} game={p.game} />
      <div class="main">
        <div class="title">
          {localName(mod, p.language)}
          {mod.official && <span class="badge accent">Official</span>}
          {mod.multiplayer && <span class="badge">Multiplayer</span>}
          {mod.hasCode && (
            <span class="badge" title="Runs custom code in the game">
              Code
            </span>
          )}
        </div>
        <span class="sub">{mod.games.length === 1 ? `${facts} · ${gameName(mod.games[0])} only` : facts}</span>
        <p class="mods-description muted">{localDescription(mod, p.language)}</p>
      </div>
      <div class="actions mods-catalog-action">{action}</div>
    </li>
  );
});

type Pending = { path: string; label: string };

export function ModsView({ ov, selected, onSelect }: ModsProps) {
  useModsStore();
  const facts = useMemo(() => profileFacts(ov, selected), [ov, selected]);
  const mods = heldMods(selected);
  const catalog = heldCatalog();
  const running = runningCatalogInstall();

  const [indexUrl, setIndexUrl] = useState("");
  const [catLoading, setCatLoading] = useState(catalogLoading);
  const [catError, setCatError] = useState("");
  const [adding, setAdding] = useState(false);
  const [switching, setSwitching] = useState<ReadonlySet<string>>(new Set());
  const [pending, setPending] = useState<Pending | null>(null);
  const [toRemove, setToRemove] = useState<ModInfo | null>(null);
  const [removing, setRemoving] = useState(false);

  const alive = useRef(true);
  const shown = useRef(selected);
  shown.current = selected;
  const ovRef = useRef(ov);
  ovRef.current = ov;

  // One change: the command, the profile's list again, then the success notice.
  const step = useCallback(async (profile: string, command: () => Promise<unknown>, done?: string) => {
    try {
      await command();
      await fetchMods(profile);
      if (done) toast(done);
      return true;
    } catch (e) {
      toast(errorText(e), true);
      return false;
    }
  }, []);

  const loadCatalog = useCallback(async () => {
    setCatLoading(true);
    setCatError("");
    try {
      await fetchCatalog();
    } catch (e) {
      if (alive.current) setCatError(errorText(e));
    } finally {
      if (alive.current) setCatLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    getSettings().then(
      (s) => alive.current && setIndexUrl(s.indexUrl),
      () => {},
    );
    if (heldCatalog() === null || catalogLoading()) loadCatalog();
    return () => {
      alive.current = false;
    };
  }, [loadCatalog]);

  useEffect(() => {
    const profile = selected;
    fetchMods(profile).catch((e) => {
      if (alive.current && shown.current === profile) toast(errorText(e), true);
    });
  }, [selected]);

  const onSwitch = useCallback(
    async (mod: ModInfo, enabled: boolean) => {
      const folder = mod.folder;
      const mark = (add: boolean) =>
        setSwitching((s) => {
          const next = new Set(s);
          if (add) next.add(folder);
          else next.delete(folder);
          return next;
        });
      mark(true);
      const profile = shown.current;
      await step(profile, () => modsSetEnabled(profile, folder, enabled));
      if (alive.current) mark(false);
    },
    [step],
  );

  const onRemove = useCallback((mod: ModInfo) => setToRemove(mod), []);

  async function addPackage() {
    setAdding(true);
    try {
      const path = await openDialog({
        title: "Add mod",
        directory: false,
        multiple: false,
        filters: [{ name: "Mod package", extensions: ["bw"] }],
      });
      if (path === null) return;
      const info = await modsInspect(path);
      if (alive.current) setPending({ path, label: packageLabel(info) });
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current) setAdding(false);
    }
  }

  async function addFolder() {
    setAdding(true);
    try {
      const path = await openDialog({ title: "Add mod folder", directory: true, multiple: false, filters: [] });
      if (path !== null) await step(selected, () => modsAdd(selected, path), "Mod added.");
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current) setAdding(false);
    }
  }

  async function confirmAdd() {
    if (!pending) return;
    const { path } = pending;
    setAdding(true);
    await step(
      selected,
      async () => {
        await modsAdd(selected, path);
        if (alive.current) setPending(null);
      },
      "Mod added.",
    );
    if (alive.current) setAdding(false);
  }

  async function confirmRemove() {
    if (!toRemove) return;
    const { folder } = toRemove;
    setRemoving(true);
    await step(selected, async () => {
      await modsRemove(selected, folder);
      if (alive.current) setToRemove(null);
    });
    if (alive.current) setRemoving(false);
  }

  const onInstall = useCallback(
    async (mod: CatalogMod, state: CatalogState) => {
      if (runningCatalogInstall() !== null) return;
      const profile = shown.current;
      const name = localName(mod, profileFacts(ovRef.current, profile).language);
      const done = beginCatalogInstall(profile, mod.id);
      await step(
        profile,
        () => catalogInstall(profile, mod.index, mod.id),
        state === "update" ? `${name} updated.` : `${name} installed.`,
      );
      done();
    },
    [step],
  );
  function openModsFolder() {
    openFolder("mods", selected).catch((e) => toast(errorText(e), true));
  }

  // Worked out once per list, profile and overview; a re-draw for one switch costs nothing here.
  const reqs = useMemo(() => mods.map((m) => requirement(m.games, m.orvex, facts)), [mods, facts]);
  const enabledCount = useMemo(() => mods.reduce((n, m) => (m.enabled ? n + 1 : n), 0), [mods]);
  const installedById = useMemo(() => byCatalogId(mods), [mods]);
  const catalogRows = useMemo(
    () =>
      catalog?.mods.map((mod) => ({
        mod,
        req: requirement(mod.games, "", facts),
        state: catalogState(mod, installedById),
      })) ?? [],
    [catalog, facts, installedById],
  );

  const locked = facts.running;
  const installBlocked = locked || running !== null;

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
      <section class="mods-installed">
        <h2 class="section-label">
          {mods.length} {mods.length === 1 ? "mod" : "mods"} · {enabledCount} on
        </h2>
        {mods.length === 0 ? (
          <ul class="rows window">
            <li class="empty">No mods</li>
          </ul>
        ) : (
          <Windowed
            count={mods.length}
            row={(i) => (
              <ModRow
                key={mods[i].folder}
                mod={mods[i]}
                req={reqs[i]}
                locked={locked || switching.has(mods[i].folder)}
                game={facts.game}
                onSwitch={onSwitch}
                onRemove={onRemove}
              />
            )}
          />
        )}
      </section>
      <section class="mods-catalog">
        <div class="mods-catalog-head">
          <h2 class="section-label">Get mods</h2>
          <button class="quiet" title="Refresh" aria-label="Refresh" disabled={catLoading} onClick={loadCatalog}>
            <Icon name="refresh" />
          </button>
        </div>
        {indexUrl !== "" && <p class="muted small mods-source">From {indexUrl}</p>}
        {catError !== "" && <p class="bad mods-catalog-error">Could not load mod list: {catError}</p>}
        {catalog ? (
          <ul class="rows window">
            {catalog.mods.length === 0 && <li class="empty">No mods available</li>}
            {catalogRows.map((row) => (
              <CatalogRow
                key={row.mod.id}
                mod={row.mod}
                language={facts.language}
                game={facts.game}
                req={row.req}
                state={row.state}
                installing={running !== null && running.id === row.mod.id && running.profile === selected}
                disabled={installBlocked}
                onInstall={onInstall}
              />
            ))}
            {catalog.errors.map((err, i) => (
              <li key={`error-${i}`} class="mods-catalog-failure">
                <span class="bad">
                  {err.entry}: {err.error}
                </span>
              </li>
            ))}
          </ul>
        ) : (
          catLoading && (
            <ul class="rows window">
              <li class="empty">Loading mod list</li>
            </ul>
          )
        )}
      </section>

      <Modal open={pending !== null} onClose={() => setPending(null)}>
        <h2>Add mod?</h2>
        <p>{pending?.label}</p>
        <div class="buttons">
          <button onClick={() => setPending(null)}>Cancel</button>
          <button class="primary" disabled={adding} onClick={confirmAdd}>
            Add
          </button>
        </div>
      </Modal>
      <Modal open={toRemove !== null} onClose={() => setToRemove(null)}>
        <h2>Remove {toRemove?.name}?</h2>
        <p>Deletes the mod folder from this profile.</p>
        <div class="buttons">
          <button onClick={() => setToRemove(null)}>Cancel</button>
          <button class="primary danger" disabled={removing} onClick={confirmRemove}>
            Remove
          </button>
        </div>
      </Modal>
    </section>
  );
}
