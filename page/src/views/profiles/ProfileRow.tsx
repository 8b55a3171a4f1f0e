// One profile's row: its head (select, version, folder, copy, rename, delete),
// its game data folder and its game and language.
import { useLayoutEffect, useRef } from "preact/hooks";
import { LANGUAGES, languageText, type Language } from "../../lib/data";
import { Icon } from "../../lib/icon";
import { mobile, versionLabel } from "../../lib/labels";
import type { Game, Profile } from "../../lib/types";
import { FIXED, gameLock, languageLock } from "./locks";
import { ProfileData, type Move } from "./ProfileData";

export const ENGLISH = LANGUAGES.find((l) => l.code === "en")!;
const gameText = (game: string) => (game === "white" ? "Kelvari White" : "Kelvari Black");

export type RowActions = {
  select: () => void;
  version: (select: HTMLSelectElement, value: string) => void;
  game: (select: HTMLSelectElement, value: Game) => void;
  language: (select: HTMLSelectElement, value: string) => void;
  folder: () => void;
  copy: () => void;
  rename: () => void;
  remove: () => void;
  chooseData: () => void;
  askMove: () => void;
  confirmMove: () => void;
  cancelMove: () => void;
  defaultData: () => void;
};

type Props = {
  profile: Profile;
  chosen: boolean;
  running: boolean;
  busy: boolean;
  moving: boolean;
  move: Move | null;
  versions: string[];
  games: Game[];
  languages: Language[];
  /** The rename just ended here: the Rename button takes the focus back. */
  takeFocus: boolean;
  act: RowActions;
};

export function ProfileRow(p: Props) {
  const { profile, busy, act } = p;
  const name = profile.name;
  const fixed = FIXED.includes(name);
  const renameButton = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    if (p.takeFocus && (!active || active === document.body)) renameButton.current?.focus();
  }, [p.takeFocus]);

  return (
    <>
      <div class="profile-head">
        <button
          type="button"
          class="quiet profile-select"
          title="Select profile"
          aria-current={p.chosen ? "true" : undefined}
          onClick={act.select}
        >
          <span class={`profile-marker${p.chosen ? " on" : ""}`} aria-hidden="true" />
          <span class="title">{name}</span>
        </button>
        {p.running && <span class="badge ok">Running</span>}
        <span class="grow" />
        {!mobile && (
          <select
            class="profile-version"
            aria-label={`${name} version`}
            value={profile.version}
            disabled={busy}
            onChange={(e) => act.version(e.currentTarget, e.currentTarget.value)}
          >
            {p.versions.map((v) => (
              <option key={v} value={v}>
                {versionLabel(v)}
              </option>
            ))}
            {!p.versions.includes(profile.version) && (
              <option value={profile.version}>{profile.version} (not installed)</option>
            )}
          </select>
        )}
        <div class="actions">
          {!mobile && (
            <button type="button" class="quiet outlined" title="Open profile folder" aria-label={`Folder of ${name}`}
              disabled={busy} onClick={act.folder}>
              <Icon name="folder" />
              Folder
            </button>
          )}
          <button type="button" class="quiet outlined" title="Copy profile" aria-label={`Copy ${name}`} disabled={busy}
            onClick={act.copy}>
            <Icon name="copy" />
            Copy
          </button>
          {!fixed && (
            <>
              <button
                type="button"
                ref={renameButton}
                title="Rename"
                aria-label={`Rename ${name}`}
                disabled={busy || p.moving}
                onClick={act.rename}
              >
                <Icon name="edit" />
              </button>
              <button
                type="button"
                class="danger"
                title="Delete"
                aria-label={`Delete ${name}`}
                disabled={busy || p.moving}
                onClick={act.remove}
              >
                <Icon name="trash" />
              </button>
            </>
          )}
        </div>
      </div>
      {!mobile && <ProfileData profile={profile} busy={busy} moving={p.moving} running={p.running} move={p.move} act={act} />}
      <ProfilePlay {...p} />
    </>
  );
}

function ProfilePlay({ profile, running, busy, games, languages, act }: Props) {
  const name = profile.name;
  const game = profile.game || "black";
  const language = profile.language || "en";
  const gLock = gameLock(profile, games, running);
  const lLock = languageLock(profile, languages, running);
  return (
    <div class="profile-line profile-play">
      <span class="muted">Game</span>
      <span class="profile-lock" title={gLock ?? undefined}>
        <select
          aria-label={`${name} game`}
          value={game}
          disabled={gLock !== null || busy}
          onChange={(e) => act.game(e.currentTarget, e.currentTarget.value as Game)}
        >
          {games.map((g) => (
            <option key={g} value={g}>
              {gameText(g)}
            </option>
          ))}
          {!(games as string[]).includes(game) && <option value={game}>{gameText(game)} (no ROM)</option>}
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
          onChange={(e) => act.language(e.currentTarget, e.currentTarget.value)}
        >
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {languageText(l.code)}
            </option>
          ))}
          {!languages.some((l) => l.code === language) && (
            <option value={language}>{languageText(language)} (no ROM)</option>
          )}
        </select>
      </span>
    </div>
  );
}
