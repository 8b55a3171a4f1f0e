// The app frame: navigation, the game toggle, the selected profile, the
// start-up sequence, the launcher events it follows, its dialogs and overlays.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, listen, type Stop } from "../lib/api";
import * as data from "../lib/data";
import { Icon } from "../lib/icon";
import { mobile as mobileFlag, versionLabel } from "../lib/labels";
import { toast } from "../lib/toast";
import type { Game, Overview } from "../lib/types";
import type { PageId } from "../lib/view-props";
import { startNavigation } from "../nav/navigation";
import { followGame } from "../theme/theme";
import { ModsView } from "../views/mods/ModsView";
import { PlayView } from "../views/play/PlayView";
import { ProfilesView } from "../views/profiles/ProfilesView";
import { SettingsView } from "../views/settings/SettingsView";
import { VersionsView } from "../views/versions/VersionsView";
import { Modal } from "./Modal";
import { navPages, startPage, stepPage } from "./pages";
import { footText, runStartupCheck, UpdateOverlay, useUpdate } from "../update";
import "./app.css";

export const PROFILE_KEY = "orvex-launcher.profile";
/** Marked once the first overview is in the document, and at the next frame, to measure start-up. */
export const FIRST_VIEW_MARK = "orvex-frame-ready";
export const FIRST_PAINT_MARK = "orvex-frame-painted";

function readSelected(): string {
  try {
    return localStorage.getItem(PROFILE_KEY) ?? "Black";
  } catch {
    return "Black";
  }
}

function storeSelected(name: string) {
  try {
    localStorage.setItem(PROFILE_KEY, name);
  } catch {
    // Storage blocked: the choice is not remembered.
  }
}

const gameName = (game: Game) => (game === "white" ? "White" : "Black");

export type AppProps = { mobile?: boolean; search?: string };

export function App({ mobile = mobileFlag, search = location.search }: AppProps) {
  const pages = useMemo(() => navPages(mobile), [mobile]);
  const [ov, setOv] = useState<Overview | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [page, setPage] = useState<PageId>(() => startPage(search));
  const [selected, setSelected] = useState<string>(readSelected);
  const [joinCode, setJoinCode] = useState<string | null>(null);
  const [joinProfile, setJoinProfile] = useState("");
  const [joinOpen, setJoinOpen] = useState(false);
  const [joining, setJoining] = useState(false);
  const [importing, setImporting] = useState(false);
  const [needRom, setNeedRom] = useState<Game>("black");
  const [needRomOpen, setNeedRomOpen] = useState(false);
  const update = useUpdate().state;

  // Handlers made once at mount read the latest values through these.
  const selectedRef = useRef(selected);
  const live = useRef(true);

  const actions = useMemo(() => {
    const select = (name: string) => {
      selectedRef.current = name;
      setSelected(name);
      storeSelected(name);
    };
    /** The refresh; fails when `overview` fails (after showing the error view). */
    const load = async () => {
      let answer: Overview;
      try {
        answer = await data.overview();
      } catch (e) {
        if (live.current) setLoadError(errorText(e));
        throw e;
      }
      if (!live.current) return;
      setOv(answer);
      if (!answer.profiles.some((p) => p.name === selectedRef.current)) select("Black");
    };
    const refresh = () => load().catch(() => {});
    const housekeeping = async () => {
      try {
        if (await data.oldSavesPending()) {
          setImporting(true);
          const text = await data.importOldSaves();
          setImporting(false);
          if (text) toast(text);
        }
        for (const text of await data.tidySaves()) toast(text);
        await refresh();
      } catch (e) {
        setImporting(false);
        toast(errorText(e), true);
      }
    };
    const openJoin = (code: string) => {
      setJoinCode(code);
      setJoinProfile(selectedRef.current);
      setJoinOpen(true);
    };
    const onInvite = async (code: string) => {
      try {
        await data.takePendingJoin();
        await load();
      } catch {
        return;
      }
      if (live.current) openJoin(code);
    };
    return { select, refresh, housekeeping, openJoin, onInvite };
  }, []);

  useEffect(() => {
    live.current = true;
    // Four tasks, none waiting for another: their first commands go out in this order.
    actions.refresh();
    data.romLibrary().catch(() => {});
    actions.housekeeping();
    // Shows its own bad toast when it ends "failed".
    runStartupCheck();

    const subscriptions: Promise<Stop>[] = [
      listen("running-changed", () => actions.refresh()),
      listen("version-installed", () => actions.housekeeping()),
      listen<string>("invite", (event) => actions.onInvite(event.payload)),
    ];
    data.takePendingJoin().then(
      (code) => {
        if (code && live.current) actions.openJoin(code);
      },
      () => {},
    );
    const stopNavigation = startNavigation({
      page: (step) => setPage((current) => stepPage(pages, current, step)),
      back: () => setPage("home"),
    });
    return () => {
      live.current = false;
      for (const s of subscriptions) s.then((stop) => stop().catch(() => {}), () => {});
      stopNavigation();
    };
  }, []);

  const current = ov?.profiles.find((p) => p.name === selected) ?? null;
  const game: Game = current ? (current.game === "white" ? "white" : "black") : selected === "White" ? "white" : "black";

  useEffect(() => {
    if (current) followGame(game === "white" ? "dark" : "light");
  }, [current !== null, game]);

  const painted = useRef(false);
  useLayoutEffect(() => {
    if (!ov || painted.current) return;
    painted.current = true;
    performance.mark(FIRST_VIEW_MARK);
    requestAnimationFrame(() => setTimeout(() => performance.mark(FIRST_PAINT_MARK)));
  }, [ov]);

  const onNeedRom = (g: Game) => {
    setNeedRom(g);
    setNeedRomOpen(true);
  };

  const join = async () => {
    if (!joinCode) return;
    setJoining(true);
    try {
      await data.play(joinProfile, joinCode, "classic");
      setJoinOpen(false);
      actions.refresh();
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      setJoining(false);
    }
  };

  function view(overview: Overview) {
    const { select: onSelect, refresh: onRefresh } = actions;
    switch (page) {
      case "home":
        return (
          <PlayView ov={overview} selected={selected} current={current} onSelect={onSelect} onRefresh={onRefresh}
            onGoto={setPage} onNeedRom={onNeedRom} />
        );
      case "profiles":
        return <ProfilesView ov={overview} selected={selected} onSelect={onSelect} onRefresh={onRefresh} />;
      case "versions":
        return <VersionsView ov={overview} onRefresh={onRefresh} />;
      case "mods":
        return <ModsView ov={overview} selected={selected} onSelect={onSelect} />;
      case "settings":
        return <SettingsView ov={overview} onRefresh={onRefresh} />;
    }
  }

  const needRomName = gameName(needRom);
  const showJoin = ov !== null && joinCode !== null;

  return (
    <div class="app">
      {loadError !== null ? (
        <div class="load-error bad" role="alert">
          {loadError}
        </div>
      ) : (
        <>
          <nav class="nav" aria-label="Pages">
            <h1 class="brand">orvex</h1>
            <div class="nav-pages">
              {pages.map((p) => (
                <button key={p.id} type="button" class="row-item" aria-current={p.id === page ? "true" : undefined}
                  onClick={() => setPage(p.id)}>
                  <Icon name={p.icon} />
                  <span>{p.label}</span>
                </button>
              ))}
            </div>
            <div class={`game-toggle ${game}`} role="radiogroup" aria-label="Game">
              <span class="knob" aria-hidden="true" />
              {(["black", "white"] as const).map((g) => (
                <button key={g} type="button" role="radio" aria-checked={game === g ? "true" : "false"}
                  title={`Kelvari ${gameName(g)}`} onClick={() => actions.select(gameName(g))}>
                  {gameName(g)}
                </button>
              ))}
            </div>
            <div class="nav-foot">
              <span>Launcher {ov?.launcherVersion ?? ""}</span>
              <span class="muted">{footText(update) ?? ""}</span>
            </div>
          </nav>
          <main class="main" aria-busy={ov === null ? "true" : undefined}>
            {ov !== null && (
              <div class="view" key={page}>
                {view(ov)}
              </div>
            )}
          </main>
        </>
      )}

      <Modal open={needRomOpen} onClose={() => setNeedRomOpen(false)} label={`Add Kelvari ${needRomName}`}>
        <h2>Add Kelvari {needRomName}</h2>
        <p>
          The {needRomName} profile needs your own Kelvari {needRomName} ROM. Add it in Settings &gt; ROMs.
        </p>
        <div class="buttons">
          <button type="button" onClick={() => setNeedRomOpen(false)}>
            Not now
          </button>
          <button type="button" class="primary" onClick={() => {
            setNeedRomOpen(false);
            setPage("settings");
          }}>
            Go to ROMs
          </button>
        </div>
      </Modal>

      <Modal open={joinOpen && showJoin} onClose={() => setJoinOpen(false)} label={`Join game ${joinCode ?? ""}`}>
        {showJoin && (
          <>
            <h2>Join game {joinCode}</h2>
            <p>Both players need the same version.</p>
            <label class="field">
              <span>Profile</span>
              <select value={joinProfile} onChange={(e) => setJoinProfile((e.target as HTMLSelectElement).value)}>
                {ov.profiles.map((p) => (
                  <option key={p.name} value={p.name}>
                    {p.name} ({versionLabel(p.version)})
                  </option>
                ))}
              </select>
            </label>
            <div class="buttons">
              <button type="button" onClick={() => setJoinOpen(false)}>
                Cancel
              </button>
              <button type="button" class="primary" disabled={joining || ov.running.includes(joinProfile)} onClick={join}>
                Join
              </button>
            </div>
          </>
        )}
      </Modal>

      {importing && (
        <div class="overlay" role="status">
          <div class="window overlay-box">
            <h2>Importing saves</h2>
            <p>Copying saves from your previous orvex install into profiles</p>
            <div class="bar">
              <div class="fill sliding" />
            </div>
          </div>
        </div>
      )}
      <UpdateOverlay />
    </div>
  );
}
