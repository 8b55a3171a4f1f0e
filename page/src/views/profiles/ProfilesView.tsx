// The Profiles view: every profile as a row to select, set up, copy, rename,
// delete or move, and a form for a new one. Rows are drawn from the overview
// alone; every change ends with a refresh so they show what the launcher holds.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, openDialog } from "../../lib/api";
import {
  createProfile,
  deleteProfile,
  duplicateProfile,
  LANGUAGES,
  languageText,
  moveProfileData,
  openFolder,
  romLibrary,
  renameProfile,
  setProfileDataRoot,
  setProfileGame,
  setProfileLanguage,
  setProfileVersion,
  usableGames,
  usableLanguages,
  type Language,
} from "../../lib/data";
import { Icon } from "../../lib/icon";
import { mobile, versionLabel } from "../../lib/labels";
import { toast } from "../../lib/toast";
import type { Game, Overview, Profile } from "../../lib/types";
import type { ProfilesProps } from "../../lib/view-props";
import "./profiles.css";
import { useWholeLines } from "./wholeLines";

const FIXED = ["Black", "White"];
const ENGLISH = LANGUAGES.find((l) => l.code === "en")!;
const gameText = (game: string) => (game === "white" ? "Kelvari White" : "Kelvari Black");

export function versionChoices(ov: Overview): string[] {
  return ["latest", ...(ov.localBuild ? ["local"] : []), ...ov.installed];
}

/** Why the game of a profile cannot be changed now, or null. */
export function gameLock(profile: Profile, choices: Game[], running: boolean): string | null {
  if (running) return "Close the game to change this";
  if (FIXED.includes(profile.name)) {
    return `The ${profile.name} profile is locked to Kelvari ${profile.name}. Use another profile.`;
  }
  const game = profile.game || "black";
  if (choices.length < 2 && (choices as string[]).includes(game)) return "Add the other game's ROM in Settings to switch";
  return null;
}

/** Why the language of a profile cannot be changed now, or null. */
export function languageLock(profile: Profile, choices: Language[], running: boolean): string | null {
  if (running) return "Close the game to change this";
  const language = profile.language || "en";
  if (choices.length < 2 && choices.some((l) => l.code === language)) {
    return "Add ROMs in other languages in Settings to switch";
  }
  return null;
}

const folderDialog = (title: string) => openDialog({ title, directory: true, multiple: false, filters: [] });

export function ProfilesView({ ov, selected, onSelect, onRefresh }: ProfilesProps) {
  const [newName, setNewName] = useState("");
  const [newVersion, setNewVersion] = useState("latest");
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const [toDelete, setToDelete] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [pendingMove, setPendingMove] = useState<{ name: string; folder: string } | null>(null);
  // Moves of different profiles may overlap; each clears only its own mark.
  const [moving, setMoving] = useState<ReadonlySet<string>>(new Set());
  // Rows with a short command under way, by profile name.
  const [working, setWorking] = useState<ReadonlySet<string>>(new Set());
  const [games, setGames] = useState<Game[]>([]);
  const [languages, setLanguages] = useState<Language[]>([]);

  const alive = useRef(true);
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const dialog = useRef<HTMLDialogElement>(null);

  useEffect(() => {
    alive.current = true;
    romLibrary().then(
      (rows) => {
        if (!alive.current) return;
        setGames(usableGames(rows));
        setLanguages(usableLanguages(rows));
      },
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (toDelete !== null && !d.open) d.showModal();
    if (toDelete === null && d.open) d.close();
  }, [toDelete]);

  const gameChoices: Game[] = games.length ? games : ["black"];
  const languageChoices: Language[] = languages.length ? languages : [ENGLISH];
  const versions = versionChoices(ov);

  const mark = (set: (update: (s: ReadonlySet<string>) => ReadonlySet<string>) => void, name: string, on: boolean) =>
    set((s) => {
      const next = new Set(s);
      if (on) next.add(name);
      else next.delete(name);
      return next;
    });

  /** One action: the command, what follows it, the refresh, the success toast; a failure is a bad toast. */
  async function step(command: () => Promise<unknown>, after?: (answer: any) => void, done?: string): Promise<boolean> {
    try {
      const answer = await command();
      after?.(answer);
      await onRefresh();
      if (done) toast(done);
      return true;
    } catch (e) {
      toast(errorText(e), true);
      return false;
    }
  }

  /** A row's action: its controls are disabled while it runs. */
  async function rowStep(name: string, command: () => Promise<unknown>, after?: () => void, done?: string) {
    mark(setWorking, name, true);
    const ok = await step(command, after, done);
    if (alive.current) mark(setWorking, name, false);
    return ok;
  }

  async function create() {
    if (creating) return;
    setCreating(true);
    await step(
      () => createProfile(newName, newVersion),
      (profile: Profile) => {
        if (!alive.current) return;
        setNewName("");
        onSelect(profile.name);
      },
      "Profile created.",
    );
    if (alive.current) setCreating(false);
  }

  async function rename(from: string) {
    if (working.has(from)) return;
    const to = renameText;
    await rowStep(
      from,
      () => renameProfile(from, to),
      () => {
        if (selectedNow.current === from) onSelect(to.trim());
        if (alive.current) setRenaming((r) => (r === from ? null : r));
      },
    );
  }

  async function remove() {
    const name = toDelete;
    if (name === null) return;
    setDeleting(true);
    await step(
      () => deleteProfile(name),
      () => alive.current && setToDelete((d) => (d === name ? null : d)),
    );
    if (alive.current) setDeleting(false);
  }

  /** A select's change: on failure the select shows the profile's value again. */
  async function choose(select: HTMLSelectElement, was: string, name: string, command: () => Promise<unknown>) {
    const ok = await rowStep(name, command);
    if (!ok) select.value = was;
  }

  async function chooseFolder(name: string) {
    let folder: string | null;
    try {
      folder = await folderDialog("Game data folder");
    } catch (e) {
      toast(errorText(e), true);
      return;
    }
    if (folder) await rowStep(name, () => setProfileDataRoot(name, folder));
  }

  async function askMove(name: string) {
    try {
      const folder = await folderDialog("Move game data to");
      if (folder && alive.current) setPendingMove({ name, folder });
    } catch (e) {
      toast(errorText(e), true);
    }
  }

  async function confirmMove() {
    const pending = pendingMove;
    if (!pending) return;
    setPendingMove(null);
    mark(setMoving, pending.name, true);
    try {
      toast(await moveProfileData(pending.name, pending.folder));
      await onRefresh();
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current) mark(setMoving, pending.name, false);
    }
  }

  async function openProfileFolder(name: string) {
    mark(setWorking, name, true);
    try {
      await openFolder("profile", name);
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current) mark(setWorking, name, false);
    }
  }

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
              const chosen = name === selected;
              const running = ov.running.includes(name);
              const busy = working.has(name);
              const isMoving = moving.has(name);
              const fixed = FIXED.includes(name);

              if (renaming === name) {
                return (
                  <li key={name} class={`profile-row${chosen ? " chosen" : ""}`}>
                    <input
                      class="grow"
                      type="text"
                      aria-label={`New name for ${name}`}
                      value={renameText}
                      onInput={(e) => setRenameText(e.currentTarget.value)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") {
                          e.preventDefault();
                          rename(name);
                        }
                      }}
                    />
                    <div class="actions">
                      <button type="button" class="primary" disabled={busy} onClick={() => rename(name)}>
                        Save
                      </button>
                      <button type="button" onClick={() => setRenaming(null)}>
                        Cancel
                      </button>
                    </div>
                  </li>
                );
              }

              const version = p.version;
              const game = p.game || "black";
              const language = p.language || "en";
              const gLock = gameLock(p, gameChoices, running);
              const lLock = languageLock(p, languageChoices, running);
              const move = pendingMove?.name === name ? pendingMove : null;

              return (
                <li key={name} class={`profile-row${chosen ? " chosen" : ""}`}>
                  <div class="profile-head">
                    <button
                      type="button"
                      class="quiet profile-select"
                      title="Select profile"
                      aria-current={chosen ? "true" : undefined}
                      onClick={() => onSelect(name)}
                    >
                      <span class={`profile-marker${chosen ? " on" : ""}`} aria-hidden="true" />
                      <span class="title">{name}</span>
                    </button>
                    {running && <span class="badge ok">Running</span>}
                    <span class="grow" />
                    {!mobile && (
                      <select
                        class="profile-version"
                        aria-label={`${name} version`}
                        value={version}
                        disabled={busy}
                        onChange={(e) => {
                          const value = e.currentTarget.value;
                          choose(e.currentTarget, version, name, () => setProfileVersion(name, value));
                        }}
                      >
                        {versions.map((v) => (
                          <option key={v} value={v}>
                            {versionLabel(v)}
                          </option>
                        ))}
                        {!versions.includes(version) && <option value={version}>{version} (not installed)</option>}
                      </select>
                    )}
                    <div class="actions">
                      {!mobile && (
                        <button
                          type="button"
                          class="quiet outlined"
                          title="Open profile folder"
                          disabled={busy}
                          onClick={() => openProfileFolder(name)}
                        >
                          <Icon name="folder" />
                          Folder
                        </button>
                      )}
                      <button
                        type="button"
                        class="quiet outlined"
                        title="Copy profile"
                        disabled={busy}
                        onClick={() => rowStep(name, () => duplicateProfile(name), undefined, "Profile copied.")}
                      >
                        <Icon name="copy" />
                        Copy
                      </button>
                      {!fixed && (
                        <>
                          <button
                            type="button"
                            title="Rename"
                            aria-label="Rename"
                            disabled={busy || isMoving}
                            onClick={() => {
                              setRenaming(name);
                              setRenameText(name);
                            }}
                          >
                            <Icon name="edit" />
                          </button>
                          <button
                            type="button"
                            class="danger"
                            title="Delete"
                            aria-label="Delete"
                            disabled={busy || isMoving}
                            onClick={() => setToDelete(name)}
                          >
                            <Icon name="trash" />
                          </button>
                        </>
                      )}
                    </div>
                  </div>

                  {!mobile && (
                    <div class="profile-line profile-data">
                      {move ? (
                        <>
                          <span class="profile-folder" title={move.folder}>
                            Move game data to {move.folder}?
                          </span>
                          <button type="button" class="primary" onClick={confirmMove}>
                            Move
                          </button>
                          <button type="button" class="quiet outlined" onClick={() => setPendingMove(null)}>
                            Cancel
                          </button>
                        </>
                      ) : (
                        <>
                          <span class="muted">Game data folder</span>
                          <span
                            class={`profile-folder${!isMoving && !p.dataRoot ? " faint" : ""}`}
                            title={p.dataRoot || undefined}
                          >
                            {isMoving ? "Moving..." : p.dataRoot || "Default"}
                          </span>
                          <button
                            type="button"
                            class="quiet outlined"
                            disabled={busy || isMoving || running}
                            onClick={() => chooseFolder(name)}
                          >
                            <Icon name="folder" />
                            Choose...
                          </button>
                          <button
                            type="button"
                            class="quiet outlined"
                            title="Move existing game data to another folder"
                            disabled={isMoving || running}
                            onClick={() => askMove(name)}
                          >
                            Move...
                          </button>
                          <button
                            type="button"
                            class="quiet outlined"
                            disabled={busy || isMoving || running || !p.dataRoot}
                            onClick={() => rowStep(name, () => setProfileDataRoot(name, ""))}
                          >
                            Use default
                          </button>
                        </>
                      )}
                    </div>
                  )}

                  <div class="profile-line profile-play">
                    <span class="muted">Game</span>
                    <span class="profile-lock" title={gLock ?? undefined}>
                      <select
                        aria-label={`${name} game`}
                        value={game}
                        disabled={gLock !== null || busy}
                        onChange={(e) => {
                          const value = e.currentTarget.value as Game;
                          choose(e.currentTarget, game, name, () => setProfileGame(name, value));
                        }}
                      >
                        {gameChoices.map((g) => (
                          <option key={g} value={g}>
                            {gameText(g)}
                          </option>
                        ))}
                        {!(gameChoices as string[]).includes(game) && (
                          <option value={game}>{gameText(game)} (no ROM)</option>
                        )}
                      </select>
                    </span>
                    <span class="muted inline-icon">
                      <Icon name="translate" size={15} />
                      Language
                    </span>
                    <span class="profile-lock" title={lLock ?? undefined}>
                      <select
                        aria-label={`${name} language`}
                        value={language}
                        disabled={lLock !== null || busy}
                        onChange={(e) => {
                          const value = e.currentTarget.value;
                          choose(e.currentTarget, language, name, () => setProfileLanguage(name, value));
                        }}
                      >
                        {languageChoices.map((l) => (
                          <option key={l.code} value={l.code}>
                            {languageText(l.code)}
                          </option>
                        ))}
                        {!languageChoices.some((l) => l.code === language) && (
                          <option value={language}>{languageText(language)} (no ROM)</option>
                        )}
                      </select>
                    </span>
                  </div>
                </li>
              );
            })}
          </ul>
        </div>
      </section>

      <section class="profiles-new">
        <h2 class="section-label">New profile</h2>
        <div class="window profiles-form">
          <label class="field grow">
            <span>Name</span>
            <input
              type="text"
              placeholder="Name"
              value={newName}
              onInput={(e) => setNewName(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  create();
                }
              }}
            />
          </label>
          {!mobile && (
            <label class="field">
              <span>Version</span>
              <select
                class="profile-new-version"
                value={newVersion}
                onChange={(e) => setNewVersion(e.currentTarget.value)}
              >
                {versions.map((v) => (
                  <option key={v} value={v}>
                    {versionLabel(v)}
                  </option>
                ))}
              </select>
            </label>
          )}
          <button type="button" class="primary" disabled={creating || newName.trim() === ""} onClick={create}>
            <Icon name="plus" />
            Create
          </button>
        </div>
      </section>

      <dialog class="modal" ref={dialog} onClose={() => setToDelete(null)}>
        <h2>Delete {toDelete}?</h2>
        <p>Deletes this profile's mods, saves, and settings. This cannot be undone.</p>
        <div class="buttons">
          <button type="button" onClick={() => setToDelete(null)}>
            Cancel
          </button>
          <button type="button" class="primary danger" disabled={deleting} onClick={remove}>
            Delete
          </button>
        </div>
      </dialog>
    </section>
  );
}
