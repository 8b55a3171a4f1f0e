// Large windows scale the whole page up in steps of one eighth, so that the
// layout made for 1280 x 720 fills them; smaller windows are never shrunk.
import { reveal, revealFocused } from "../lib/hooks";

export function zoomFor(width: number, height: number): number {
  const s = Math.min(width / 1280, height / 720);
  return s <= 1 ? 1 : Math.floor(s * 8) / 8;
}

/** The zoom the root is drawn at now (1 when none is set). */
export function rootZoom(): number {
  const zoom = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("zoom"));
  return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
}

export function applyZoom() {
  document.documentElement.style.setProperty("zoom", String(zoomFor(window.innerWidth, window.innerHeight)));
}

// The layout goes on changing after the resize itself: lists fit their rows to
// the new room (whole lines, the rows drawn) in later frames. The focus is
// revealed once a frame finds the focused control where the one before left it.
const SETTLE_FRAMES = 30;
let settling = 0;

function where(): string {
  const el = document.activeElement;
  const box = el && el !== document.body ? el.getBoundingClientRect() : null;
  const parent = el?.closest("ul, .scroll, main");
  return JSON.stringify([innerWidth, innerHeight, box?.top, box?.bottom, box?.left, box?.right, parent?.clientHeight, parent?.scrollTop]);
}

function revealWhenSettled() {
  const run = ++settling;
  let last: string | null = null;
  let frames = 0;
  const frame = () => {
    if (run !== settling) return; // a later resize took over
    const now = where();
    if (now === last || ++frames >= SETTLE_FRAMES) revealFocused();
    else {
      last = now;
      requestAnimationFrame(frame);
    }
  };
  requestAnimationFrame(frame);
}

function onResize() {
  applyZoom();
  // A smaller window may leave the focused control out of sight (past the edge
  // of its list, or under the navigation that moves below a narrow window).
  revealWhenSettled();
}

// The engine scrolls a control that Tab or the pad focuses just into view, its
// ring left cut off at the edge of its list; the control's scroll margin holds
// the ring, and only the page's own scrolling heeds it. A click's focus is left
// where the user put it. Looked at in the next frame, after the engine's own scroll.
function onFocusIn(e: FocusEvent) {
  const el = e.target;
  if (!(el instanceof HTMLElement) || el === document.body) return;
  requestAnimationFrame(() => {
    if (document.activeElement === el && el.matches(":focus-visible")) reveal(el);
  });
}

/** Applies the zoom now and after every resize of the window, which also keeps the focus in view; gives the stop. */
export function startZoom(): () => void {
  applyZoom();
  window.addEventListener("resize", onResize);
  document.addEventListener("focusin", onFocusIn);
  return () => {
    settling++;
    window.removeEventListener("resize", onResize);
    document.removeEventListener("focusin", onFocusIn);
  };
}
