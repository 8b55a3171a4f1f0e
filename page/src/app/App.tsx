// The app frame: navigation, the game toggle, the selected profile, the
// start-up sequence, the launcher events it follows, its dialogs and overlays.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { dropAhead } from "../lib/api";
import { mobile as mobileFlag } from "../lib/labels";
import type { Game, Overview } from "../lib/types";
import { startNavigation } from "../nav/navigation";
import { closeSelectList } from "../nav/selectList";
import { followGame } from "../theme/theme";
import { coversPage, UpdateOverlay, useUpdate } from "../update";
import { closeMenu } from "./menu";
import { frameActions, readSelected, storeSelected } from "./frame";
import { ImportingOverlay, JoinDialog, NeedRomDialog, type Join } from "./FrameDialogs";
import { PAGE_BUTTON, usePageFocus } from "./pageFocus";
import { Nav } from "./Nav";
import { navPages, startPage, stepPage } from "./pages";
import { View } from "./View";
import "./app.css";

export { PROFILE_KEY } from "./frame";
export const FIRST_VIEW_MARK = "orvex-frame-ready";
export const FIRST_PAINT_MARK = "orvex-frame-painted";

const sameOverview = (a: Overview | null, b: Overview) => a !== null && JSON.stringify(a) === JSON.stringify(b);

export type AppProps = { mobile?: boolean; search?: string };

export function App({ mobile = mobileFlag, search = location.search }: AppProps) {
  const pages = useMemo(() => navPages(mobile), [mobile]);
  const [ov, setOv] = useState<Overview | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string>(readSelected);
  const [join, setJoin] = useState<Join | null>(null);
  const [joinOpen, setJoinOpen] = useState(false);
  const [importing, setImporting] = useState(false);
  const [needRom, setNeedRom] = useState<Game>("black");
  const [needRomOpen, setNeedRomOpen] = useState(false);
  // While an overlay shows, nothing under it takes keys, pad or pointer.
  const updating = coversPage(useUpdate());
  const covered = importing || updating;
  const coveredRef = useRef(covered);
  coveredRef.current = covered;

  // Handlers made once at mount read the latest values through these.
  const selectedRef = useRef(selected);
  const live = useRef(true);
  const [page, switchTo, mainRef] = usePageFocus(() => startPage(search));
  // The pad's switches take the focus along only from a control of the view.
  const fromView = () => (mainRef.current?.contains(document.activeElement) ? PAGE_BUTTON : null);

  const select = useMemo(
    () => (name: string) => {
      selectedRef.current = name;
      setSelected(name);
      storeSelected(name);
    },
    [],
  );
  const actions = useMemo(
    () =>
      frameActions({
        selected: () => selectedRef.current,
        select,
        // An equal overview keeps the shown one, so what follows it is not asked again.
        overview: (answer, replace) => setOv((shown) => (!replace && sameOverview(shown, answer) ? shown : answer)),
        failed: setLoadError,
        importing: setImporting,
        openJoin: (code) => {
          setJoin({ code, profile: selectedRef.current });
          setJoinOpen(true);
        },
        live: () => live.current,
      }),
    [],
  );

  // A layout effect: the first commands leave before the first paint.
  useLayoutEffect(() => {
    live.current = true;
    const stopFrame = actions.start();
    const stopNavigation = startNavigation({
      page: (step) => coveredRef.current || switchTo((current) => stepPage(pages, current, step), fromView()),
      back: () => coveredRef.current || switchTo("home", fromView()),
    });
    return () => {
      live.current = false;
      stopFrame();
      stopNavigation();
    };
  }, []);

  // The menu and the dialogs' Escape would still reach under an overlay.
  useEffect(() => {
    if (!covered) return;
    closeMenu(false);
    // The pad's list of a select's options is no part of the page under the overlay.
    closeSelectList();
    // A control that had the focus keeps it when it turns inert: the keys would still reach it.
    const active = document.activeElement;
    if (active instanceof HTMLElement && active.closest("[inert]")) active.blur();
    const refuse = (e: Event) => e.preventDefault();
    document.addEventListener("cancel", refuse, true);
    return () => document.removeEventListener("cancel", refuse, true);
  }, [covered]);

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
  // The first view took the boot script's answers in its layout effects; the
  // rest would be old by the time a later call matched them.
  const started = ov !== null || loadError !== null;
  useEffect(() => {
    if (started) dropAhead();
  }, [started]);

  const onNeedRom = (g: Game) => {
    setNeedRom(g);
    setNeedRomOpen(true);
  };

  return (
    <div class="app">
      {loadError !== null ? (
        <div class="load-error bad" role="alert">
          {loadError}
        </div>
      ) : (
        <>
          <Nav pages={pages} page={page} game={game} version={ov?.launcherVersion ?? ""} inert={covered}
            onPage={(p) => switchTo(p, null)} onGame={select} />
          <main class="main" ref={mainRef} aria-busy={ov === null ? "true" : undefined} inert={covered}>
            {ov !== null && (
              <div class="view" key={page}>
                <View page={page} ov={ov} selected={selected} current={current} onSelect={select}
                  onRefresh={actions.refresh} onGoto={(p, into) => switchTo(p, into ?? PAGE_BUTTON)} onNeedRom={onNeedRom} />
              </div>
            )}
          </main>
        </>
      )}

      <div class="frame-dialogs" inert={covered}>
        <NeedRomDialog game={needRom} open={needRomOpen} onClose={() => setNeedRomOpen(false)} onRoms={() => {
          setNeedRomOpen(false);
          switchTo("settings", ".settings-roms");
        }} />
        <JoinDialog ov={ov} join={join} open={joinOpen} onClose={() => setJoinOpen(false)}
          onProfile={(profile) => setJoin((j) => j && { ...j, profile })} onJoined={() => {
            setJoinOpen(false);
            void actions.refresh();
          }} />
      </div>

      {importing && <ImportingOverlay />}
      <UpdateOverlay />
    </div>
  );
}
