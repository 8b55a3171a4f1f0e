// The Play view: pick a profile, start it in one of its layouts, take the
// newest release, read its notes and choose the save slot the next start loads.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, listen, type Stop } from "../../lib/api";
import {
  badgeArt,
  coverArt,
  heldReleases,
  installVersion,
  isNewer,
  offersOneScreen,
  openFolder,
  play,
  playerArt,
  releaseList,
  romLibrary,
  saves as loadSaves,
  setCurrentSave,
  speciesArt,
  usableGames,
  type Layout,
} from "../../lib/data";
import { Icon } from "../../lib/icon";
import { beginInstall, runningInstalls, useRunningInstalls } from "../../lib/installs";
import { mobile, versionLabel } from "../../lib/labels";
import { toast } from "../../lib/toast";
import type { BadgeArt, Game, Overview, Profile, Remote, SaveView } from "../../lib/types";
import type { PlayProps } from "../../lib/view-props";
import { Notes, notesBlocks, notesSection } from "./notes";
import { SaveCard } from "./SaveCard";
import "./play.css";

/** The version a start of the profile would use, or null when it has none. */
export function resolvedVersion(ov: Overview, current: Profile | null): string | null {
  if (!current) return null;
  if (current.version === "latest") return ov.installed[0] ?? (ov.localOk ? "local" : null);
  if (current.version === "local") return ov.localOk ? "local" : null;
  return ov.installed.includes(current.version) ? current.version : null;
}

const releaseId = (row: Remote) => row.id ?? row.tag;

/** The release offered to a profile on "latest", or null. */
export function updateOffer(rows: Remote[] | null, ov: Overview, current: Profile | null): Remote | null {
  if (!rows || !current || current.version !== "latest") return null;
  const row = rows.find((r) => !r.prerelease && r.available);
  if (!row || row.installed) return null;
  if (ov.installed.length === 0 || isNewer(releaseId(row), ov.installed[0])) return row;
  return null;
}

// An install outlives the view that started it; the page's memory of running
// installs lets a later visit, and the Versions view, see it.
async function installRelease(row: Remote, onRefresh: () => Promise<void>): Promise<void> {
  const end = beginInstall(row.tag);
  try {
    await installVersion(row.tag);
    toast(`orvex ${releaseId(row)} installed.`);
    await onRefresh();
    await releaseList(true).catch(() => {}); // on failure the held rows stay in use
  } catch (e) {
    toast(errorText(e), true);
  } finally {
    end();
  }
}

function publishedText(published: string | null): string {
  if (!published) return "";
  const date = new Date(published);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

const gameName = (game: Game) => (game === "white" ? "White" : "Black");

type ArtMaps = {
  player: Record<string, string | null>;
  badges: Partial<Record<Game, BadgeArt | null>>;
  species: Record<string, string | null>;
};

export function PlayView({ ov, selected, current, onSelect, onRefresh, onGoto, onNeedRom }: PlayProps) {
  const [nightCover, setNightCover] = useState<string | null>(null);
  const [dayCover, setDayCover] = useState<string | null>(null);
  const [rows, setRows] = useState<Remote[] | null>(heldReleases);
  const [listFailed, setListFailed] = useState(false);
  const [progress, setProgress] = useState("");
  const [checking, setChecking] = useState(false);
  const [starting, setStarting] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const [saveList, setSaveList] = useState<{ profile: string; list: SaveView[] } | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [openingFolder, setOpeningFolder] = useState(false);
  const [art, setArt] = useState<ArtMaps>({ player: {}, badges: {}, species: {} });

  const alive = useRef(true);
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const autoDone = useRef(false);
  const asked = useRef(new Set<string>());
  const savesToken = useRef(0);

  const version = resolvedVersion(ov, current);
  const running = ov.running.includes(selected);
  const twoLayouts = offersOneScreen(version);
  const offer = updateOffer(rows, ov, current);
  // Every install of the page, whichever view started it; when one ends, the
  // release-list cache holds the list it asked for afterwards.
  const installs = useRunningInstalls(() => {
    setProgress("");
    const held = heldReleases();
    if (held) setRows(held);
  });
  const installing = offer !== null && installs.includes(offer.tag);
  const notesRelease = rows?.find((r) => !r.prerelease) ?? null;
  const shownGame: Game = current?.game === "white" ? "white" : "black";

  // Opening: covers, release list, install progress; torn down with the view.
  useEffect(() => {
    alive.current = true;
    const covers: string[] = [];
    const keep = (set: (url: string | null) => void) => (url: string | null) => {
      if (!url) return;
      if (!alive.current) return URL.revokeObjectURL(url);
      covers.push(url);
      set(url);
    };
    coverArt("white").then(keep(setNightCover), () => {});
    coverArt("black").then(keep(setDayCover), () => {});

    releaseList().then(
      (list) => alive.current && setRows(list),
      () => alive.current && heldReleases() === null && setListFailed(true),
    );

    let stop: Stop | null = null;
    listen<[string, string]>("install-progress", (event) => setProgress(event.payload?.[1] ?? "")).then(
      (s) => {
        if (alive.current) stop = s;
        else s().catch(() => {});
      },
      () => {},
    );

    return () => {
      alive.current = false;
      for (const url of covers) URL.revokeObjectURL(url);
      stop?.().catch(() => {});
    };
  }, []);

  // The saves follow the selected profile and every new overview.
  useEffect(() => {
    const token = ++savesToken.current;
    const profile = selected;
    const fresh = () => alive.current && token === savesToken.current && selectedNow.current === profile;
    loadSaves(profile).then(
      (list) => {
        if (!fresh()) return;
        setSaveList({ profile, list });
        askArt(list);
      },
      () => fresh() && setSaveList({ profile, list: [] }),
    );
  }, [selected, ov]);

  function askArt(list: SaveView[]) {
    const ask = <T,>(key: string, get: () => Promise<T>, put: (maps: ArtMaps, value: T) => ArtMaps) => {
      if (asked.current.has(key)) return;
      asked.current.add(key);
      get().then((value) => alive.current && setArt((maps) => put(maps, value)));
    };
    for (const save of list) {
      const game = save.game;
      const pk = `${game}:${save.female}`;
      ask(`p:${pk}`, () => playerArt(game, save.female), (m, v) => ({ ...m, player: { ...m.player, [pk]: v } }));
      ask(`b:${game}`, () => badgeArt(game), (m, v) => ({ ...m, badges: { ...m.badges, [game]: v } }));
      for (const member of save.party) {
        const sk = `${game}:${member.species}`;
        ask(`s:${sk}`, () => speciesArt(member.species, game), (m, v) => ({ ...m, species: { ...m.species, [sk]: v } }));
      }
    }
  }

  function install(row: Remote) {
    if (runningInstalls().length === 0) void installRelease(row, onRefresh);
  }

  // The first install of an empty launcher starts by itself, once per visit;
  // an install already running (started earlier or elsewhere) takes its place.
  useEffect(() => {
    if (!offer || autoDone.current || ov.installed.length > 0 || ov.localOk) return;
    autoDone.current = true;
    install(offer);
  }, [offer, ov]);

  async function start(layout: Layout) {
    const profile = selected;
    const game = shownGame;
    setStartError(null);
    setChecking(true);
    try {
      const library = await romLibrary();
      if (!usableGames(library).includes(game)) {
        if (alive.current && selectedNow.current === profile) onNeedRom(game);
        return;
      }
    } catch {
      // Without the list the launcher's own checks decide.
    } finally {
      if (alive.current) setChecking(false);
    }
    if (!alive.current || selectedNow.current !== profile) return;
    setStarting(true);
    try {
      await play(profile, null, layout);
      await onRefresh();
    } catch (e) {
      const text = errorText(e);
      toast(text, true);
      if (alive.current && selectedNow.current === profile) setStartError(text);
    } finally {
      if (alive.current) setStarting(false);
    }
  }

  async function choose(save: SaveView) {
    if (save.current) return;
    const profile = selected;
    setChoosing(true);
    try {
      await setCurrentSave(profile, save.slot);
      setSaveList((held) =>
        held && held.profile === profile
          ? { profile, list: held.list.map((s) => ({ ...s, current: s.slot === save.slot })) }
          : held,
      );
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current) setChoosing(false);
    }
  }

  async function openSaves() {
    setOpeningFolder(true);
    try {
      await openFolder("saves", selected);
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current) setOpeningFolder(false);
    }
  }

  const playDisabled = version === null || running || starting || checking;
  const allSaves = saveList && saveList.profile === selected ? saveList.list : [];
  const shown = allSaves.filter((s) => s.game === shownGame);
  const hidden = allSaves.length - shown.length;
  const notes = useMemo(
    () => notesBlocks(notesRelease?.notes ? notesSection(notesRelease.notes) : ""),
    [notesRelease?.notes],
  );
  const now = Math.floor(Date.now() / 1000);

  return (
    <section class="page play-view">
      <div class="play-main">
        <div class="window play-hero">
          <div class="play-stage">
            <h1 class="display play-title">ORVEX</h1>
            {nightCover ? (
              <img class="play-art night" src={nightCover} alt="Nocthorn" />
            ) : (
              <div class="play-art night dragon" aria-hidden="true" />
            )}
            {dayCover ? (
              <img class="play-art day" src={dayCover} alt="Solvane" />
            ) : (
              <div class="play-art day dragon" aria-hidden="true" />
            )}
          </div>
          <div class="play-bar">
            <label class="play-profile">
              <span class="muted small">Profile</span>
              <select value={selected} onChange={(e) => onSelect(e.currentTarget.value)}>
                {ov.profiles.map((p) => (
                  <option key={p.name} value={p.name}>
                    {p.name}
                  </option>
                ))}
              </select>
            </label>
            {version !== null ? (
              <span class="badge accent">orvex {versionLabel(version)}</span>
            ) : (
              <span class="badge bad">No version</span>
            )}
            <div class={`play-buttons${twoLayouts && !mobile ? "" : " single"}`}>
              {twoLayouts && !mobile ? (
                <>
                  <button type="button" class="primary" disabled={playDisabled} onClick={() => start("one")}>
                    <Icon name="remaster" size={24} />
                    Remaster
                  </button>
                  <button type="button" disabled={playDisabled} onClick={() => start("classic")}>
                    <Icon name="classic" size={24} />
                    Classic
                  </button>
                </>
              ) : twoLayouts ? (
                <button type="button" class="primary" disabled={playDisabled} onClick={() => start("one")}>
                  <Icon name="play" />
                  Play
                </button>
              ) : (
                <button type="button" class="primary" disabled={playDisabled} onClick={() => start("classic")}>
                  <Icon name="play" size={20} />
                  {running ? "Running" : starting ? "Starting" : "Play"}
                </button>
              )}
            </div>
          </div>
        </div>

        {offer && (
          <div class="window play-update">
            <Icon name="download" size={20} />
            <div class="grow">
              <div class="play-update-title">orvex {releaseId(offer)} is available</div>
              <div class="muted small">
                {installing ? progress || "Installing" : `Installed: ${version !== null ? versionLabel(version) : "none"}`}
              </div>
            </div>
            <button
              type="button"
              class="primary"
              disabled={installs.length > 0 || running}
              onClick={() => install(offer)}
            >
              {installing ? "Installing" : "Update"}
            </button>
          </div>
        )}

        {running ? (
          <p class="play-note muted">{selected} is running.</p>
        ) : version === null ? (
          <p class="play-note inline">
            <span class="muted">
              {current && current.version !== "latest" && current.version !== "local"
                ? `Version ${current.version} is not installed.`
                : "No version installed."}
            </span>
            <button type="button" class="quiet outlined" onClick={() => onGoto("versions")}>
              <Icon name="download" size={16} />
              Install version
            </button>
          </p>
        ) : null}

        {startError !== null && (
          <p class="bad play-error" role="alert">
            {startError}
          </p>
        )}

        {rows === null && !listFailed ? (
          <section class="window play-notes loading" aria-label="Release notes" aria-busy="true">
            <header class="play-notes-head">
              <span class="shimmer head" />
            </header>
            <div class="play-notes-body">
              <span class="shimmer w6" />
              <span class="shimmer w92" />
              <span class="shimmer w78" />
              <span class="shimmer w85" />
              <span class="shimmer w60" />
            </div>
          </section>
        ) : notesRelease ? (
          <section class="window play-notes" aria-label="Release notes">
            <header class="play-notes-head">
              <h2>What's new in orvex {releaseId(notesRelease)}</h2>
              <span class="muted small">
                {publishedText(notesRelease.published)}
                {notesRelease.installed ? " · installed" : ""}
              </span>
            </header>
            <div class="play-notes-body scroll">
              {notes.length > 0 ? <Notes blocks={notes} /> : <p class="muted">No release notes.</p>}
            </div>
          </section>
        ) : null}
      </div>

      <section class="window play-saves" aria-label="Saves">
        <header class="play-saves-head">
          <h2>Saves in {selected}</h2>
          <span class="muted small">
            {allSaves.length} {allSaves.length === 1 ? "save" : "saves"}
            {hidden > 0 ? ` · ${hidden} ${gameName(shownGame === "black" ? "white" : "black")} hidden` : ""}
          </span>
        </header>
        <div class="play-save-list scroll">
          {shown.length === 0 ? (
            <p class="muted play-no-saves">No saves yet.</p>
          ) : (
            shown.map((save) => (
              <SaveCard
                key={`${save.game}:${save.slot}`}
                save={save}
                now={now}
                disabled={running || choosing}
                onChoose={() => choose(save)}
                art={{
                  player: art.player[`${save.game}:${save.female}`],
                  badges: art.badges[save.game],
                  species: (species) => art.species[`${save.game}:${species}`],
                }}
              />
            ))
          )}
        </div>
        <footer class="play-saves-foot">
          <span class="faint small play-hint">New Game on the title screen uses an empty slot.</span>
          {!mobile && (
            <button type="button" class="quiet outlined" disabled={openingFolder} onClick={openSaves}>
              <Icon name="folder" size={15} />
              Open saves folder
            </button>
          )}
        </footer>
      </section>
    </section>
  );
}
