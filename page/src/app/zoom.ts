// Large windows scale the whole page up in steps of one eighth, so that the
// layout made for 1280 x 720 fills them; smaller windows are never shrunk.
export function zoomFor(width: number, height: number): number {
  const s = Math.min(width / 1280, height / 720);
  return s <= 1 ? 1 : Math.floor(s * 8) / 8;
}

export function applyZoom() {
  document.documentElement.style.setProperty("zoom", String(zoomFor(window.innerWidth, window.innerHeight)));
}

/** Applies the zoom now and after every resize of the window. */
export function startZoom() {
  applyZoom();
  window.addEventListener("resize", applyZoom);
}
