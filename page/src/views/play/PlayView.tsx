// The Play view: pick a profile, start it in one of its layouts, take the
// newest release, read its notes and choose the save slot the next start loads.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { errorText } from "../../lib/api";
import {
  coverArt,
  heldReleases,
  installVersion,
  isNewer,
  offersOneScreen,
  play,
  releaseList,
  romLibrary,
  usableGames,
  type Layout,
} from "../../lib/data";
import { report, useAlive, useKeptFocus, useLauncherEvent } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { beginInstall, runningInstalls, useRunningInstalls } from "../../lib/installs";
import { toast } from "../../lib/toast";
import type { Game, Overview, Profile, Remote } from "../../lib/types";
import type { PlayProps } from "../../lib/view-props";
import { PlayHero } from "./PlayHero";
import { PlaySaves } from "./PlaySaves";
import { releaseId, ReleaseNotes } from "./ReleaseNotes";
import { UpdateOffer } from "./UpdateOffer";
import { releaseRow } from "../versions/ReleaseRow";
import "./play.css";

/** The version a start of the profile would use, or null when it has none. */
export function resolvedVersion(ov: Overview, current: Profile | null): string | null {
  if (!current) return null;
  if (current.version === "latest") return ov.installed[0] ?? (ov.localOk ? "local" : null);
  if (current.version === "local") return ov.localOk ? "local" : null;
  return ov.installed.includes(current.version) ? current.version : null;
}

/** The release offered to a profile on "latest", or null. */
export function updateOffer(rows: Remote[] | null, ov: Overview, current: Profile | null): Remote | null {
  if (!rows || !current || current.version !== "latest") return null;
  const row = rows.find((r) => !r.prerelease && r.available);
  if (!row || row.installed) return null;
  if (ov.installed.length === 0 || isNewer(releaseId(row), ov.installed[0])) return row;
  return null;
}

/**
 * The release Versions should put the focus on when Play sends the user there
 * to install one: the install under way, else the release the profile names,
 * else (a profile on "latest") the newest that can be installed.
 */
export function releaseToInstall(rows: Remote[] | null, current: Profile | null, installs: readonly string[]): string | null {
  if (installs.length > 0) return installs[0];
  if (!rows || !current || current.version === "local") return null;
  const wanted =
    current.version === "latest"
      ? rows.find((r) => !r.prerelease && r.available && !r.installed)
      : rows.find((r) => releaseId(r) === current.version || r.tag === current.version);
  return wanted?.tag ?? null;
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
    report(e);
  } finally {
    end();
  }
}

export function PlayView({ ov, selected, current, onSelect, onRefresh, onGoto, onNeedRom }: PlayProps) {
  const [covers, setCovers] = useState<{ night: string | null; day: string | null }>({ night: null, day: null });
  const [rows, setRows] = useState<Remote[] | null>(heldReleases);
  const [listFailed, setListFailed] = useState(false);
  const [progress, setProgress] = useState("");
  const [checking, setChecking] = useState(false);
  const [starting, setStarting] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const alive = useAlive();
  const keepFocus = useKeptFocus();
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const autoDone = useRef(false);

  const version = resolvedVersion(ov, current);
  const running = ov.running.includes(selected);
  const offer = updateOffer(rows, ov, current);
  // Every install of the page, whichever view started it; when one ends, the
  // release-list cache holds the list it asked for afterwards.
  const installs = useRunningInstalls(() => {
    setProgress("");
    const held = heldReleases();
    if (held) setRows(held);
  });
  const installing = offer !== null && installs.includes(offer.tag);
  const shownGame: Game = current?.game === "white" ? "white" : "black";

  // Opening: covers and the release list (the saves section has asked its
  // saves just before); the covers go with the view.
  useLayoutEffect(() => {
    const made: string[] = [];
    const keep = (which: "night" | "day") => (url: string | null) => {
      if (!url) return;
      if (!alive.current) return URL.revokeObjectURL(url);
      made.push(url);
      setCovers((c) => ({ ...c, [which]: url }));
    };
    coverArt("white").then(keep("night"), () => {});
    coverArt("black").then(keep("day"), () => {});
    releaseList().then(
      (list) => alive.current && setRows(list),
      () => alive.current && heldReleases() === null && setListFailed(true),
    );
    return () => {
      for (const url of made) URL.revokeObjectURL(url);
    };
  }, []);
  useLauncherEvent<[string, string]>("install-progress", (event) => setProgress(event.payload?.[1] ?? ""));

  const install = (row: Remote) => runningInstalls().length === 0 && keepFocus(() => installRelease(row, onRefresh));

  // The first install of an empty launcher starts by itself, once per visit;
  // an install already running (started earlier or elsewhere) takes its place.
  useEffect(() => {
    if (!offer || autoDone.current || ov.installed.length > 0 || ov.localOk) return;
    autoDone.current = true;
    install(offer);
  }, [offer, ov]);

  const start = (layout: Layout) =>
    keepFocus(async () => {
      const profile = selected;
      setStartError(null);
      setChecking(true);
      try {
        const library = await romLibrary();
        if (!usableGames(library).includes(shownGame)) {
          if (alive.current && selectedNow.current === profile) onNeedRom(shownGame);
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
    });

  const twoLayouts = offersOneScreen(version);
  const target = releaseToInstall(rows, current, installs);
  return (
    <section class="page play-view">
      <div class="play-main">
        <PlayHero
          ov={ov}
          selected={selected}
          onSelect={onSelect}
          covers={covers}
          version={version}
          twoLayouts={twoLayouts}
          running={running}
          starting={starting}
          disabled={version === null || running || starting || checking}
          onStart={start}
        />
        {offer && (
          <UpdateOffer
            offer={offer}
            version={version}
            installing={installing}
            progress={progress}
            disabled={installs.length > 0 || running}
            onInstall={() => install(offer)}
          />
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
            <button type="button" class="quiet outlined" onClick={() => onGoto("versions", target ? releaseRow(target) : undefined)}>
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
        <ReleaseNotes release={rows?.find((r) => !r.prerelease) ?? null} loading={rows === null && !listFailed} />
      </div>
      <PlaySaves ov={ov} selected={selected} shownGame={shownGame} running={running} />
    </section>
  );
}
