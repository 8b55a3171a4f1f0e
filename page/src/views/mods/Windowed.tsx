// A long list that draws only the rows in and near its scrolled area. Short
// lists are drawn whole. Rows must all be one height (the stylesheet fixes it);
// that height is measured from the rows drawn, never assumed.
import type { VNode } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

/** Lists longer than this are windowed: a few thousand rows cost a long task to draw. */
export const WINDOW_FROM = 150;
const OVERSCAN = 10;
// Until measured: about one row of the stylesheet and one window's height.
const GUESS_ROW = 56;
const GUESS_HEIGHT = 900;

type Area = { top: number; height: number; stride: number };

/**
 * The distance from one row's top to the next, in the list's own units. Taken
 * over every row drawn, from unrounded boxes: a whole-pixel stride off by a
 * fraction would misplace the last of hundreds of rows by a screen or more.
 */
function measureStride(ul: HTMLElement): number {
  const rows = ul.querySelectorAll<HTMLElement>(":scope > li:not(.spacer)");
  if (rows.length < 2) return 0;
  const box = ul.getBoundingClientRect();
  if (box.height === 0) return 0;
  // Boxes are measured after the root's zoom; scroll offsets and lengths set are not.
  const scale = ul.offsetHeight / box.height;
  const first = rows[0].getBoundingClientRect().top;
  const last = rows[rows.length - 1].getBoundingClientRect().top;
  return ((last - first) * scale) / (rows.length - 1);
}

export function Windowed({ count, row }: { count: number; row: (index: number) => VNode }) {
  const list = useRef<HTMLUListElement>(null);
  const [area, setArea] = useState<Area>({ top: 0, height: 0, stride: 0 });
  const windowed = count > WINDOW_FROM;

  useEffect(() => {
    if (!windowed) return;
    const ul = list.current!;
    let pending = 0;
    const measure = () => {
      pending = 0;
      const stride = measureStride(ul);
      setArea((old) => {
        const next = { top: ul.scrollTop, height: ul.clientHeight, stride: stride > 0 ? stride : old.stride };
        return next.top === old.top && next.height === old.height && next.stride === old.stride ? old : next;
      });
    };
    const soon = () => {
      if (!pending) pending = requestAnimationFrame(measure);
    };
    measure();
    ul.addEventListener("scroll", soon, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(soon) : null;
    resize?.observe(ul);
    return () => {
      ul.removeEventListener("scroll", soon);
      resize?.disconnect();
      if (pending) cancelAnimationFrame(pending);
    };
  }, [windowed]);

  // The row height is measured again whenever the rows are redrawn (a zoom or
  // font change alters it), before the frame is painted.
  useLayoutEffect(() => {
    if (!windowed) return;
    const stride = measureStride(list.current!);
    if (stride > 0 && Math.abs(stride - area.stride) > 0.01) setArea((old) => ({ ...old, stride }));
  });

  const stride = area.stride || GUESS_ROW;
  let first = 0;
  let last = count;
  if (windowed) {
    const height = area.height || GUESS_HEIGHT;
    first = Math.max(0, Math.floor(area.top / stride) - OVERSCAN);
    last = Math.min(count, Math.ceil((area.top + height) / stride) + OVERSCAN);
  }
  const rows: VNode[] = [];
  for (let i = first; i < last; i++) rows.push(row(i));
  return (
    <ul class="rows window" ref={list}>
      {first > 0 && <li class="spacer" aria-hidden="true" style={{ height: `${first * stride}px` }} />}
      {rows}
      {last < count && <li class="spacer" aria-hidden="true" style={{ height: `${(count - last) * stride}px` }} />}
    </ul>
  );
}
