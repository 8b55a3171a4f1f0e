// What the views repeat: answers that arrive after a component is gone are
// dropped, an action marks itself busy and reports its failure as a bad toast,
// and the control that started an action keeps the keyboard focus (a control
// that is disabled or taken away drops it to the page, and the next key or pad
// press would start over).
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { errorText, listen, type EventRecord, type Stop } from "./api";
import { CANDIDATES } from "../nav/navigation";
import { toast } from "./toast";

/** False once the component is gone: late answers look at it before touching state. */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

/** Shows a failure as a bad toast. */
export function report(failure: unknown): void {
  toast(errorText(failure), true);
}

/** Runs `work`; a failure is shown as a bad toast. Gives whether it succeeded. */
export async function attempt(work: () => Promise<unknown>): Promise<boolean> {
  try {
    await work();
    return true;
  } catch (e) {
    report(e);
    return false;
  }
}

const usable = (el: Element): el is HTMLElement =>
  el.isConnected && !(el as HTMLButtonElement).disabled && !el.closest("[inert], dialog:not([open])");

/**
 * The element that holds the focus, or null when the focus is on the page or
 * about to fall there: the engine takes it from a control that is disabled, gone
 * or in a closed dialog only at its next update.
 */
export function focusHolder(): Element | null {
  const active = document.activeElement;
  return active && active !== document.body && usable(active) ? active : null;
}

/** The controls of `scope` that can take the focus, in document order. */
export function controlsOf(scope: Element): HTMLElement[] {
  return [...scope.querySelectorAll(CANDIDATES)].filter(usable);
}

/** Where a control stood: itself, its row, and the row's place in its list. */
export type Spot = { control: HTMLElement; row: Element; index: number; list: Element | null; rowIndex: number };

export function spotOf(control: Element | null): Spot | null {
  if (!(control instanceof HTMLElement) || control === document.body) return null;
  const row = control.closest("li, dialog, form, .window") ?? control.parentElement;
  if (!row) return null;
  const list = row.parentElement;
  return {
    control,
    row,
    index: [...row.querySelectorAll(CANDIDATES)].indexOf(control),
    list,
    rowIndex: list ? [...list.children].indexOf(row) : -1,
  };
}

function place(el: HTMLElement) {
  el.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
  reveal(el);
}

/**
 * Scrolls the control's list row into view, then the control itself: a row
 * taller than its list would show its top and leave a control of its lower
 * line cut off. The control's scroll margin takes its focus ring along.
 */
export function reveal(el: HTMLElement) {
  const row = el.closest("li");
  const nearest: ScrollIntoViewOptions = { block: "nearest", inline: "nearest" };
  if (row && row !== el) row.scrollIntoView?.(nearest);
  el.scrollIntoView?.(nearest);
}

/**
 * Brings the focused control (its list row) into view: a smaller window may have
 * left it out of sight. A focused list that marks its active option (the pad's
 * list of a select's options) brings that option.
 */
export function revealFocused(): void {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement) || el === document.body) return;
  const id = el.getAttribute("aria-activedescendant");
  const option = id ? document.getElementById(id) : null;
  reveal(option && el.contains(option) ? option : el);
}

/** The control of `row` nearest after position `index`, else the nearest before it. */
function nearest(row: Element, index: number): HTMLElement | null {
  const all = [...row.querySelectorAll(CANDIDATES)];
  const from = Math.min(Math.max(index, 0), all.length);
  return all.slice(from).find(usable) ?? all.slice(0, from).reverse().find(usable) ?? null;
}

/** Focuses `scope` when it is a control, else its first control that can take the focus; false when none can. */
export function focusFirst(scope: Element): boolean {
  const el = scope.matches(CANDIDATES) && usable(scope) ? scope : nearest(scope, 0);
  if (el) place(el);
  return el !== null;
}

/**
 * Gives the focus back to the control of `spot` when the page holds it (the
 * focus fell to the body, or stays on `holder`, which only stood in for it): the
 * control itself when it can take it, else the nearest control of its row, else
 * the first control of the rows after it (or before it) in its list, the row now
 * at its place first when it went away, else the page's navigation button.
 */
export function refocus(spot: Spot, holder: Element | null = null): void {
  const active = focusHolder();
  const standing = active !== null && holdersOf(spot.control).includes(active);
  if (active && active !== spot.control && active !== holder && !standing) return; // the user moved on
  if (usable(spot.control)) {
    standIns = standIns.filter((s) => s.spot.control !== spot.control);
    // A control that kept the focus (the engine takes it from a disabled one only
    // at its next update) may have moved with its row: it is brought into view.
    if (active !== spot.control) place(spot.control);
    else reveal(spot.control);
    return;
  }
  standInFor(spot);
}

// Disabled controls (still there) and the neighbours holding the focus for them,
// the latest last; a neighbour disabled in turn has its own. Each neighbour gives
// the focus back once its control can take it again; the user's own move ends it.
type StandIn = { spot: Spot; holder: Element };
let standIns: StandIn[] = [];
// The element that had the focus last; the engine may drop it to the page before
// the change of its `disabled` attribute is seen.
let lastFocused: Element | null = null;

/** The neighbours holding the focus for `control`, nearest first. */
function holdersOf(control: Element): Element[] {
  const found: Element[] = [];
  for (let el: Element | undefined = control; ; ) {
    el = standIns.find((s) => s.spot.control === el)?.holder;
    if (!el || found.includes(el)) return found;
    found.push(el);
  }
}

/** Puts the focus where `refocus` sends it from `spot`, standing in for its control while it is disabled. */
function standInFor(spot: Spot) {
  const target = around(spot) ?? pageButton();
  standIns = standIns.filter((s) => s.spot.control !== spot.control && s.spot.control.isConnected);
  // Known before it takes the focus: who follows the focus sees it stands in.
  if (target && spot.control.isConnected && target !== spot.control) standIns.push({ spot, holder: target });
  if (target) place(target);
}

/**
 * The place of the control `el` holds the focus for while that control is
 * disabled (the first of a chain of neighbours), or null.
 */
export function stoodFor(el: Element | null): Spot | null {
  let spot: Spot | null = null;
  for (let at = el, n = standIns.length; at && n >= 0; n--) {
    const found = standIns.find((s) => s.holder === at);
    if (!found) break;
    spot = found.spot;
    at = found.spot.control;
  }
  return spot;
}

/** Forgets the controls stood in for and the last focused one (a test's fresh page). */
export function forgetStandIn(): void {
  standIns = [];
  lastFocused = null;
}

function disabledChanged(records: MutationRecord[]) {
  const touched = (el: Element) => records.some((r) => r.target === el || r.target.contains(el));
  // The latest first: a neighbour given the focus back may hold it for an earlier control.
  for (const s of [...standIns].reverse()) {
    if (!touched(s.spot.control)) continue;
    if (s.spot.control.isConnected && !usable(s.spot.control)) continue;
    standIns = standIns.filter((t) => t !== s);
    if (s.spot.control.isConnected && focusHolder() === s.holder) place(s.spot.control);
  }
  const was = lastFocused;
  if (!was || !touched(was) || usable(was) || !was.isConnected) return;
  const active = document.activeElement;
  if (active !== was && active !== null && active !== document.body) return;
  const spot = spotOf(was);
  if (spot) standInFor(spot);
}

// The engine takes the focus from a control that becomes disabled (an action
// under way, the game running) at its next update and leaves it on the page,
// where the pad's next press starts over and a screen reader says nothing: the
// focus goes at once to where `refocus` sends it, and comes back later.
function watchDisabled() {
  if (typeof document === "undefined" || typeof MutationObserver === "undefined") return;
  document.addEventListener(
    "focusin",
    (e) => {
      lastFocused = e.target as Element;
      // The focus on another control than a neighbour standing in: the user moved on.
      if (!standIns.some((s) => s.holder === lastFocused)) standIns = [];
    },
    true,
  );
  document.addEventListener(
    "focusout",
    (e) => {
      const left = e.target as Element;
      if (e.relatedTarget) return;
      // Left for the page while still usable: the user's own choice, not the engine's.
      queueMicrotask(() => {
        if (lastFocused === left && usable(left) && !focusHolder()) lastFocused = null;
      });
    },
    true,
  );
  new MutationObserver(disabledChanged).observe(document, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
}
watchDisabled();

/** The navigation's button of the page shown: where the focus goes when nothing near it is left. */
function pageButton(): HTMLElement | null {
  const own = document.querySelector('nav [aria-current="true"]');
  return own && usable(own) ? own : null;
}

function around(spot: Spot): HTMLElement | null {
  const here = spot.row.isConnected;
  if (here) {
    const own = nearest(spot.row, spot.index);
    if (own) return own;
  }
  if (!spot.list?.isConnected) return null;
  const rows = [...spot.list.children];
  const at = here ? rows.indexOf(spot.row) + 1 : Math.min(spot.rowIndex, rows.length);
  for (let i = at; i < rows.length; i++) {
    const next = nearest(rows[i], 0);
    if (next) return next;
  }
  for (let i = at - 1; i >= 0; i--) {
    const before = nearest(rows[i], 0);
    if (before) return before;
  }
  return spot.row instanceof HTMLLIElement ? pastList(spot.list) : null;
}

/**
 * A list left with no control (its last one went with its row): the first
 * control after it in its view, else the last one before it.
 */
function pastList(list: Element): HTMLElement | null {
  const controls = controlsOf(list.closest(".page") ?? document.body).filter((el) => !list.contains(el));
  const after = controls.find((el) => list.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  return after ?? controls.filter((el) => list.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING).pop() ?? null;
}

// Where the actions under way were started, the latest last. An action may
// disable its control (the engine then drops the focus to the page) and open a
// dialog when its answer comes: the dialog gives the focus back here.
const underWay: Spot[] = [];
let started = 0;

/** How many actions have started on this page: a dialog's care for the focus ends with the user's next one. */
export function actionsStarted(): number {
  return started;
}

/** The control that started the latest action under way (and the place it stood), or null. */
export function pressedSpot(): Spot | null {
  return underWay.at(-1) ?? null;
}

function ended(spot: Spot) {
  const at = underWay.lastIndexOf(spot);
  if (at >= 0) underWay.splice(at, 1);
}

/**
 * Remembers the focused control when an action starts; after it ends, `refocus`
 * of it runs after the next render (or, once the component is gone, never).
 */
function useFocusKeeper(): [remember: () => Spot | null, after: (spot: Spot | null) => void] {
  const alive = useAlive();
  const waiting = useRef<Spot[]>([]);
  const [, redraw] = useState(0);
  useLayoutEffect(() => {
    if (waiting.current.length === 0) return;
    const spots = waiting.current;
    waiting.current = [];
    for (const spot of spots) {
      refocus(spot);
      ended(spot);
    }
  });
  const remember = useCallback(() => {
    started++;
    // From a neighbour that holds the focus for a disabled control, the action is that control's.
    const spot = stoodFor(document.activeElement) ?? spotOf(document.activeElement);
    if (spot) underWay.push(spot);
    return spot;
  }, []);
  const after = useCallback((spot: Spot | null) => {
    if (!spot) return;
    if (!alive.current) return ended(spot);
    waiting.current.push(spot);
    redraw((n) => n + 1);
  }, []);
  return [remember, after];
}

export type RunFor<K> = (key: K, work: () => Promise<unknown>) => Promise<boolean>;

/**
 * Actions keyed by row: each marks its own key busy while it runs (overlapping
 * runs count), its failure a bad toast, nothing touched once the component is
 * gone; the focused control keeps the focus, or hands it to its row's next control.
 */
export function useBusyRows<K>(): [busy: ReadonlySet<K>, run: RunFor<K>] {
  const alive = useAlive();
  const [busy, setBusy] = useState<ReadonlyMap<K, number>>(new Map());
  const [remember, after] = useFocusKeeper();
  const change = (key: K, by: number) =>
    setBusy((now) => {
      const next = new Map(now);
      const n = (next.get(key) ?? 0) + by;
      if (n > 0) next.set(key, n);
      else next.delete(key);
      return next;
    });
  const run = useCallback<RunFor<K>>(async (key, work) => {
    const spot = remember();
    change(key, 1);
    try {
      return await attempt(work);
    } finally {
      if (alive.current) change(key, -1);
      after(spot);
    }
  }, []);
  return [new Set(busy.keys()), run];
}

export type Run = (work: () => Promise<unknown>) => Promise<boolean>;

/**
 * An action: busy while it runs (overlapping runs count), its failure a bad
 * toast, nothing touched once the component is gone; the focused control keeps
 * the focus, or hands it to its row's next control.
 */
export function useAction(): [busy: boolean, run: Run] {
  const [busy, runFor] = useBusyRows<true>();
  const run = useCallback<Run>((work) => runFor(true, work), []);
  return [busy.size > 0, run];
}

/** Keeps the focus on the control that had it across `work` (which may disable or replace it). */
export function useKeptFocus(): <T>(work: () => Promise<T>) => Promise<T> {
  const [remember, after] = useFocusKeeper();
  return useCallback(async <T>(work: () => Promise<T>) => {
    const spot = remember();
    try {
      return await work();
    } finally {
      after(spot);
    }
  }, []);
}

/** Follows a launcher event while the component lives; the handler may change between renders. */
export function useLauncherEvent<T>(event: string, handler: (e: EventRecord<T>) => void) {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => {
    let stop: Stop | null = null;
    let gone = false;
    listen<T>(event, (e) => current.current(e)).then(
      (s) => {
        if (gone) s().catch(() => {});
        else stop = s;
      },
      () => {},
    );
    return () => {
      gone = true;
      stop?.().catch(() => {});
    };
  }, [event]);
}
