// Large windows scale the whole page up in steps of one eighth, so that the
// layout made for 1280 x 720 fills them; smaller windows are never shrunk.
import { revealFocused } from "../lib/hooks";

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

function onResize() {
  applyZoom();
  // A smaller window may leave the focused control out of sight (past the edge
  // of its list, or under the navigation that moves below a narrow window).
  revealFocused();
}

/** Applies the zoom now and after every resize of the window, which also keeps the focus in view; gives the stop. */
export function startZoom(): () => void {
  applyZoom();
  window.addEventListener("resize", onResize);
  return () => window.removeEventListener("resize", onResize);
}
