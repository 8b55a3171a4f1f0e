// Keyboard and gamepad navigation: arrow keys and the launcher's "pad" event
// move a visible focus between controls by geometry; the pad also presses,
// closes dialogs and switches pages.
import { listen, type EventRecord } from "../lib/api";
import { openDialogs } from "../lib/dialogs";
import { pick, type Box, type Direction } from "./geometry";
import { openSelectList, selectListAction } from "./selectList";

export type NavActions = {
  /** Moves the current page by +1 or -1 through the navigation, wrapping. */
  page: (step: 1 | -1) => void;
  /** The frame's back: the Play page. */
  back: () => void;
};

export type PadAction = "confirm" | "back" | "prev" | "next" | Direction;

/** What may take the focus, before the checks of `candidates`. */
export const CANDIDATES = 'button, a[href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';
/** After a pad event the keys it may also have produced are ignored this long. */
export const SUPPRESS_MS = 400;
/** Marks a control focused by the pad or arrows, so its focus ring shows. */
export const NAV_FOCUS_ATTR = "data-nav-focus";

let suppressUntil = 0;

function isDisabled(el: Element): boolean {
  return (el as HTMLButtonElement).disabled === true || el.matches(":disabled");
}

/** The controls the focus may move to, in document order. */
export function candidates(): HTMLElement[] {
  const dialogs = openDialogs();
  const scope: ParentNode = dialogs.length > 0 ? dialogs[dialogs.length - 1] : document;
  return [...scope.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => {
    if (isDisabled(el)) return false;
    if (el.closest("[inert]")) return false;
    if (dialogs.length === 0 && el.closest("dialog")) return false;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return false;
    return getComputedStyle(el).visibility !== "hidden";
  });
}

function takeFocus(el: HTMLElement) {
  el.setAttribute(NAV_FOCUS_ATTR, "");
  el.addEventListener("blur", () => el.removeAttribute(NAV_FOCUS_ATTR), { once: true });
  // focusVisible asks for the ring although no key was pressed; the attribute
  // above does the same where the option is not known.
  el.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
  el.scrollIntoView?.({ block: "nearest", inline: "nearest" });
}

export function moveFocus(direction: Direction) {
  const list = candidates();
  if (list.length === 0) return;
  const active = document.activeElement as HTMLElement | null;
  const at = active ? list.indexOf(active) : -1;
  if (at < 0) {
    takeFocus(list[0]);
    return;
  }
  const boxes: Box[] = list.map((el) => el.getBoundingClientRect());
  const next = pick(boxes[at], boxes, direction, at);
  if (next >= 0) takeFocus(list[next]);
}

const TOGGLES = new Set(["checkbox", "radio"]);

/** The pad's "confirm": presses the focused control, or focuses the first one. */
export function press() {
  const el = document.activeElement as HTMLElement | null;
  if (!el || !candidates().includes(el)) {
    moveFocus("down");
    return;
  }
  if (el instanceof HTMLSelectElement) {
    // The web view's own list cannot be opened from script, nor moved in by the pad.
    openSelectList(el, takeFocus);
    return;
  }
  if (el instanceof HTMLInputElement && !TOGGLES.has(el.type)) {
    el.focus();
    return;
  }
  el.click();
}

export function padAction(action: string, actions: NavActions, now: number = performance.now()) {
  suppressUntil = now + SUPPRESS_MS;
  if (!document.hasFocus()) return;
  if (selectListAction(action)) return;
  const dialogs = openDialogs();
  switch (action) {
    case "up":
    case "down":
    case "left":
    case "right":
      moveFocus(action);
      break;
    case "confirm":
      press();
      break;
    case "back":
      // A dialog under an overlay is inert: back leaves it open.
      if (dialogs.length === 0) actions.back();
      else if (!dialogs[dialogs.length - 1].closest("[inert]")) dialogs[dialogs.length - 1].close();
      break;
    case "prev":
      if (dialogs.length === 0) actions.page(-1);
      break;
    case "next":
      if (dialogs.length === 0) actions.page(1);
      break;
  }
}

const ARROWS: Record<string, Direction> = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
};
const TEXTLESS_INPUTS = new Set(["checkbox", "radio", "button"]);

function onArrow(event: KeyboardEvent) {
  const direction = ARROWS[event.key];
  if (!direction || event.altKey || event.ctrlKey || event.metaKey) return;
  const target = event.target as HTMLElement | null;
  if (target instanceof HTMLTextAreaElement || target?.isContentEditable) return;
  // Left and right move the caret inside a one-line field; up and down leave it.
  if (target instanceof HTMLInputElement && !TEXTLESS_INPUTS.has(target.type) && (direction === "left" || direction === "right")) {
    return;
  }
  event.preventDefault();
  if (performance.now() < suppressUntil) return;
  moveFocus(direction);
}

const SWALLOWED = new Set(["Enter", "Escape", " "]);

function onKeyCapture(event: KeyboardEvent) {
  if (!SWALLOWED.has(event.key) || performance.now() >= suppressUntil) return;
  event.preventDefault();
  event.stopPropagation();
}

/** Starts keyboard and pad navigation; gives the function that stops both. */
export function startNavigation(actions: NavActions): () => void {
  window.addEventListener("keydown", onArrow);
  window.addEventListener("keydown", onKeyCapture, true);
  let stopped = false;
  let stopPad: (() => Promise<void>) | null = null;
  listen<string>("pad", (event: EventRecord<string>) => padAction(event.payload, actions)).then(
    (stop) => {
      if (stopped) stop().catch(() => {});
      else stopPad = stop;
    },
    () => {
      // Without the subscription the keyboard still works.
    },
  );
  return () => {
    stopped = true;
    window.removeEventListener("keydown", onArrow);
    window.removeEventListener("keydown", onKeyCapture, true);
    stopPad?.().catch(() => {});
  };
}

/** For tests: a fresh page life. */
export function resetNavigation() {
  suppressUntil = 0;
}
