// The profile list shows whole lines only: where its rows do not all fit, the
// list ends after the last line of text that fits, instead of cutting one through.
import type { RefObject } from "preact";
import { useLayoutEffect } from "preact/hooks";

/**
 * The height the list gets: none (its full height) when its content fits the
 * room, else the lowest line end that fits plus the bottom padding. `ends` are
 * the bottoms of the lines, measured from the list's top, in order.
 */
export function wholeLinesHeight(ends: readonly number[], content: number, pad: number, room: number): number | null {
  if (content <= room) return null;
  let best: number | null = null;
  for (const end of ends) if (end + pad <= room) best = end + pad;
  return best;
}

/** Keeps `list` (inside `box`, which it would fill) at a whole number of lines. */
export function useWholeLines(box: RefObject<HTMLElement>, list: RefObject<HTMLElement>) {
  useLayoutEffect(() => {
    const outer = box.current;
    const ul = list.current;
    if (!outer || !ul || typeof ResizeObserver === "undefined") return;
    const fit = () => {
      const top = ul.getBoundingClientRect();
      if (top.height === 0) return;
      // Boxes may be measured in another scale than the lengths set (the root's zoom).
      const scale = ul.offsetHeight / top.height;
      const ends: number[] = [];
      for (const row of ul.children) {
        for (const line of row.children) {
          const b = line.getBoundingClientRect();
          if (b.height > 0) ends.push((b.bottom - top.top) * scale + ul.scrollTop);
        }
      }
      const pad = parseFloat(getComputedStyle(ul).paddingBottom) || 0;
      const height = wholeLinesHeight(ends, ul.scrollHeight, pad, outer.clientHeight);
      ul.style.maxHeight = height === null ? "" : `${height}px`;
    };
    fit();
    const watch = new ResizeObserver(fit);
    watch.observe(outer);
    return () => watch.disconnect();
  });
}
