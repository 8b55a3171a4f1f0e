// Settings: the theme, the user's cartridge images, the launcher's updates and
// the download settings.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { errorText, listen, openDialog, type Stop } from "../../lib/api";
import { addRoms, getSettings, locateRom, openFolder, removeRom, romLibrary, saveSettings } from "../../lib/data";
import { Icon } from "../../lib/icon";
import { mobile } from "../../lib/labels";
import { toast } from "../../lib/toast";
import type { RomView } from "../../lib/types";
import type { SettingsProps } from "../../lib/view-props";
import { THEME_CHOICES, setThemeChoice, themeChoice, type ThemeChoice } from "../../theme/theme";
import {
  checkForUpdate,
  readAutoUpdate,
  readPreReleases,
  updateState,
  useUpdateState,
  writeAutoUpdate,
  writePreReleases,
  type UpdateState,
} from "./updates";
import "./settings.css";

const DS_ROM = [{ name: "DS ROM", extensions: ["nds"] }];

export const fileName = (path: string) => path.split(/[/\\]/).pop() ?? path;

const GAME_TITLES: Record<string, string> = { black: "Kelvari Black", white: "Kelvari White" };

type StatusBadge = { label: string; style: "ok" | "bad"; tip: string };

function statusBadge(rom: RomView): StatusBadge {
  switch (rom.status) {
    case "verified":
      return { label: "Verified", style: "ok", tip: rom.name ?? "" };
    case "modified":
      return {
        label: "Modified",
        style: "bad",
        tip: "Not a known dump (a hack, a translation or another revision). It plays, but some things may not work.",
      };
    case "damaged":
      return { label: "Damaged", style: "bad", tip: "Damaged or trimmed dump. Dump the cartridge again." };
    case "unsupported":
      return { label: "Unsupported", style: "bad", tip: "orvex does not play this language yet." };
    default:
      return { label: "Missing", style: "bad", tip: "" };
  }
}

function updateText(state: UpdateState): string | null {
  if (state.kind === "checking") return "Checking for updates";
  if (state.kind === "current") return "Up to date";
  if (state.kind === "failed") return state.message;
  return null;
}

type TextFieldProps = { label: string; value: string; placeholder: string; onInput: (value: string) => void };

function TextField({ label, value, placeholder, onInput }: TextFieldProps) {
  const id = useId();
  return (
    <div class="field">
      <label for={id}>{label}</label>
      <input
        id={id}
        value={value}
        placeholder={placeholder}
        spellcheck={false}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
    </div>
  );
}

export function SettingsView({ ov, onRefresh }: SettingsProps) {
  const [choice, setChoice] = useState<ThemeChoice>(themeChoice);

  const [repo, setRepo] = useState("");
  const [indexUrl, setIndexUrl] = useState("");
  const [localBuild, setLocalBuild] = useState("");
  const [tokenSet, setTokenSet] = useState(false);
  const [token, setToken] = useState("");
  const [removeToken, setRemoveToken] = useState(false);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const [opening, setOpening] = useState(false);

  const [autoUpdate, setAutoUpdate] = useState(true);
  const [preReleases, setPreReleases] = useState(false);
  const update = useUpdateState();
  const [checking, setChecking] = useState(false);

  const [roms, setRoms] = useState<RomView[]>([]);
  const [adding, setAdding] = useState(0);
  const [picking, setPicking] = useState(false);
  const [rowWork, setRowWork] = useState<ReadonlySet<string>>(new Set());
  const [dropping, setDropping] = useState(false);

  // Answers that arrive after the view went away are dropped.
  const shown = useRef(true);
  // A list from add, locate or remove is newer than the list asked for at creation.
  const listChanged = useRef(false);
  // A box the user clicked keeps the click over a late first answer.
  const touched = useRef({ auto: false, pre: false });

  const ids = { token: useId(), local: useId(), theme: useId() };

  const takeList = (list: RomView[]) => {
    listChanged.current = true;
    setRoms(list);
  };
  const fail = (e: unknown) => {
    if (shown.current) toast(errorText(e), true);
  };

  async function addPaths(paths: string[]) {
    if (paths.length === 0) return;
    setAdding((n) => n + 1);
    try {
      const result = await addRoms(paths);
      if (!shown.current) return;
      takeList(result.library);
      if (result.refused.length > 0) toast(result.refused.join("\n"), true);
      else if (result.added === 1) toast("ROM added.");
      else if (result.added > 1) toast(`${result.added} ROMs added.`);
    } catch (e) {
      fail(e);
    } finally {
      if (shown.current) setAdding((n) => n - 1);
    }
  }

  useEffect(() => {
    shown.current = true;
    readAutoUpdate().then((on) => {
      if (shown.current && !touched.current.auto) setAutoUpdate(on);
    });
    readPreReleases().then((on) => {
      if (shown.current && !touched.current.pre) setPreReleases(on);
    });
    getSettings().then(
      (s) => {
        if (!shown.current) return;
        setRepo(s.repo);
        setIndexUrl(s.indexUrl);
        setLocalBuild(s.localBuild ?? "");
        setTokenSet(s.tokenSet);
        setSettingsLoaded(true);
      },
      fail,
    );
    romLibrary().then((list) => {
      if (shown.current && !listChanged.current) setRoms(list);
    }, fail);

    // Files dropped anywhere on the window while this view shows.
    const stops: Stop[] = [];
    const subscribe = (event: string, handler: (payload: any) => void) =>
      listen(event, (e) => {
        if (shown.current) handler(e.payload);
      }).then((stop) => {
        if (shown.current) stops.push(stop);
        else stop().catch(() => {});
      }, fail);
    subscribe("drag-enter", () => setDropping(true));
    subscribe("drag-leave", () => setDropping(false));
    subscribe("drag-drop", (payload: { paths?: string[] } | null) => {
      setDropping(false);
      void addPaths(payload?.paths ?? []);
    });

    return () => {
      shown.current = false;
      for (const stop of stops) stop().catch(() => {});
    };
  }, []);

  // The native open dialog, with `flag` raised while it is open; the picked paths, none when cancelled.
  async function pick(flag: (open: boolean) => void, options: Parameters<typeof openDialog>[0]): Promise<string[]> {
    flag(true);
    try {
      const picked = await openDialog(options);
      if (picked === null || !shown.current) return [];
      return Array.isArray(picked) ? picked : [picked];
    } catch (e) {
      fail(e);
      return [];
    } finally {
      if (shown.current) flag(false);
    }
  }

  const addFiles = async () => addPaths(await pick(setPicking, { title: "Add ROMs", multiple: true, filters: DS_ROM }));
  const addFolder = async () =>
    addPaths(await pick(setPicking, { title: "Select ROM folder", directory: true, multiple: false }));

  async function rowTask(path: string, work: () => Promise<RomView[] | null>) {
    setRowWork((set) => new Set(set).add(path));
    try {
      const list = await work();
      if (list && shown.current) takeList(list);
    } catch (e) {
      fail(e);
    } finally {
      if (shown.current)
        setRowWork((set) => {
          const next = new Set(set);
          next.delete(path);
          return next;
        });
    }
  }

  const locate = (rom: RomView) =>
    rowTask(rom.path, async () => {
      const picked = await openDialog({ title: `Locate ${fileName(rom.path)}`, multiple: false, filters: DS_ROM });
      return picked === null ? null : locateRom(rom.path, picked);
    });

  const remove = (rom: RomView) => rowTask(rom.path, () => removeRom(rom.path));

  async function chooseLocalBuild() {
    const [folder] = await pick(setChoosing, { title: "Select local build folder", directory: true, multiple: false });
    if (folder !== undefined) setLocalBuild(folder);
  }

  async function save() {
    setSaving(true);
    try {
      const answer = await saveSettings({
        repo,
        token: removeToken ? "" : token !== "" ? token : null,
        indexUrl,
        localBuild: localBuild.trim() === "" ? null : localBuild,
      });
      if (shown.current) {
        setTokenSet(answer.tokenSet);
        setToken("");
        setRemoveToken(false);
      }
      // The frame's overview reads the local build, so it refreshes even when this view went away.
      await onRefresh();
      if (shown.current) toast("Saved.");
    } catch (e) {
      fail(e);
    } finally {
      if (shown.current) setSaving(false);
    }
  }

  async function openRoot() {
    setOpening(true);
    try {
      await openFolder("root");
    } catch (e) {
      fail(e);
    } finally {
      if (shown.current) setOpening(false);
    }
  }

  async function checkNow() {
    setChecking(true);
    try {
      await checkForUpdate(true);
      if (!shown.current) return;
      const final = updateState();
      if (final.kind === "current") toast("Launcher is up to date.");
      else if (final.kind === "failed") toast(final.message, true);
    } finally {
      if (shown.current) setChecking(false);
    }
  }

  const switchBox = (which: "auto" | "pre", on: boolean) => {
    touched.current[which] = true;
    (which === "auto" ? setAutoUpdate : setPreReleases)(on);
    (which === "auto" ? writeAutoUpdate : writePreReleases)(on).catch(fail);
  };

  const busy = adding > 0;
  const updateLine = updateText(update);

  return (
    <section class="page settings">
      <header class="page-head">
        <h1>Settings</h1>
      </header>

      <section class="settings-appearance">
        <h2 class="section-label">Appearance</h2>
        <div class="window pad">
          <div class="field">
            <label for={ids.theme}>Theme</label>
            <select
              id={ids.theme}
              value={choice}
              onChange={(e) => {
                const next = e.currentTarget.value as ThemeChoice;
                setChoice(next);
                setThemeChoice(next);
              }}
            >
              {THEME_CHOICES.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
          </div>
        </div>
      </section>

      <section class="settings-roms">
        <h2 class="section-label">ROMs</h2>
        <div class={dropping ? "window roms dropping" : "window roms"}>
          <ul class="rows">
            {roms.length === 0 ? (
              <li class="empty">No ROMs yet. Add your own dumps of Kelvari Black or White, or drop them here.</li>
            ) : (
              roms.map((rom) => {
                const status = statusBadge(rom);
                const working = rowWork.has(rom.path);
                return (
                  <li key={rom.path}>
                    <span class={`cart ${rom.game ?? "none"}`} aria-hidden="true" />
                    <div class="main">
                      <div class="inline tight">
                        <span class="title">{rom.game ? GAME_TITLES[rom.game] : "Unknown game"}</span>
                        {rom.language !== "" && <span class="badge">{rom.language}</span>}
                        {rom.inUse && <span class="badge accent">In use</span>}
                      </div>
                      <span class="sub small" title={rom.path}>
                        {fileName(rom.path)}
                      </span>
                    </div>
                    <div class="actions">
                      <span class={`badge ${status.style}`} title={status.tip || undefined}>
                        {status.label}
                      </span>
                      {rom.status === "missing" && (
                        <button class="quiet outlined" disabled={working} onClick={() => locate(rom)}>
                          <Icon name="folder" />
                          Locate
                        </button>
                      )}
                      <button
                        class="quiet"
                        title="Remove from list"
                        aria-label="Remove from list"
                        disabled={working}
                        onClick={() => remove(rom)}
                      >
                        <Icon name="trash" />
                      </button>
                    </div>
                  </li>
                );
              })
            )}
          </ul>
          <div class="inline foot">
            <span class="muted small grow">ROMs are verified against known good dumps.</span>
            {!mobile && (
              <button disabled={busy || picking} onClick={addFolder}>
                <Icon name="folder" />
                Add folder
              </button>
            )}
            <button class="primary" disabled={busy || picking} onClick={addFiles}>
              <Icon name="plus" />
              {busy ? "Verifying" : "Add ROMs"}
            </button>
          </div>
        </div>
      </section>

      <section class="settings-updates">
        <h2 class="section-label">Updates</h2>
        <div class="window pad stack">
          <div class="inline">
            <div class="grow">
              <h3>Launcher {ov.launcherVersion}</h3>
              {updateLine !== null && <p class={update.kind === "failed" ? "bad small" : "muted small"}>{updateLine}</p>}
            </div>
            <button disabled={checking || update.kind === "checking"} onClick={checkNow}>
              <Icon name="refresh" />
              Check now
            </button>
          </div>
          <label class="check">
            <input type="checkbox" checked={autoUpdate} onChange={(e) => switchBox("auto", e.currentTarget.checked)} />
            Update on startup
          </label>
          <label class="check">
            <input type="checkbox" checked={preReleases} onChange={(e) => switchBox("pre", e.currentTarget.checked)} />
            Show pre-releases in Versions
          </label>
        </div>
      </section>

      {!mobile && (
        <section class="settings-downloads">
          <h2 class="section-label">Downloads</h2>
          <div class="window downloads">
            <div class="scroll stack">
              <TextField label="Release repository" value={repo} placeholder="owner/name" onInput={setRepo} />
              <div class="field">
                <label for={ids.token}>GitHub token{tokenSet ? " (saved)" : ""}</label>
                <input
                  id={ids.token}
                  type="password"
                  autocomplete="off"
                  value={token}
                  placeholder="Private repositories only"
                  onInput={(e) => setToken(e.currentTarget.value)}
                />
                {tokenSet && (
                  <div>
                    <label class="check">
                      <input
                        type="checkbox"
                        checked={removeToken}
                        onChange={(e) => setRemoveToken(e.currentTarget.checked)}
                      />
                      Remove saved token
                    </label>
                  </div>
                )}
                <span class="hint">
                  Kept in the launcher's settings file, which only your own user account can read.
                </span>
              </div>
              <div class="field">
                <label for={ids.local}>Local build folder</label>
                <div class="inline local-build">
                  <input
                    id={ids.local}
                    value={localBuild}
                    placeholder="Folder containing orvex.exe or orvex_boot.exe"
                    spellcheck={false}
                    onInput={(e) => setLocalBuild(e.currentTarget.value)}
                  />
                  <button disabled={choosing} onClick={chooseLocalBuild}>
                    <Icon name="folder" />
                    Choose
                  </button>
                </div>
              </div>
              <TextField
                label="Mod index URL"
                value={indexUrl}
                placeholder="Leave empty for the built-in index"
                onInput={setIndexUrl}
              />
            </div>
            <div class="inline foot">
              <button class="quiet outlined" disabled={opening} onClick={openRoot}>
                <Icon name="folder" />
                Open orvex folder
              </button>
              <span class="grow" />
              <button class="primary" disabled={saving || !settingsLoaded} onClick={save}>
                <Icon name="check" />
                Save
              </button>
            </div>
          </div>
        </section>
      )}
    </section>
  );
}
