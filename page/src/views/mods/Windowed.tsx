// A long list that draws only the rows in and near its scrolled area. Short
// lists are drawn whole. Rows must all be one height (the stylesheet fixes it);
// that height is measured from the rows drawn, never assumed. The row the user
// is in stays drawn wherever the list scrolls or that row moves to: taking it
// away would drop the keyboard focus to the page.
import type { VNode } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { stoodFor } from "../../lib/hooks";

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
function measureStride(ul: HTMLElement, [from, to]: [number, number]): number {
  // Only the window's run of rows: a kept row further away lies after a spacer of guessed height.
  const rows = [...ul.querySelectorAll<HTMLElement>(":scope > li:not(.spacer)")].slice(from, to);
  if (rows.length < 2) return 0;
  const box = ul.getBoundingClientRect();
  if (box.height === 0) return 0;
  // Boxes are measured after the root's zoom; scroll offsets and lengths set are not.
  const scale = ul.offsetHeight / box.height;
  const first = rows[0].getBoundingClientRect().top;
  const last = rows[rows.length - 1].getBoundingClientRect().top;
  return ((last - first) * scale) / (rows.length - 1);
}

type Props = { count: number; row: (index: number) => VNode; keyOf: (index: number) => string };

export function Windowed({ count, row, keyOf }: Props) {
  const list = useRef<HTMLUListElement>(null);
  const [area, setArea] = useState<Area>({ top: 0, height: 0, stride: 0 });
  const windowed = count > WINDOW_FROM;
  // The indices of the rows drawn, in order, and the key of the row the focus
  // was last in. The key is kept while the focus is on the page itself or on a
  // neighbour holding it for a control of the row disabled while its action
  // runs, and let go when another control takes the focus.
  const drawn = useRef<number[]>([]);
  const run = useRef<[number, number]>([0, 0]);
  const kept = useRef<string | null>(null);
  const keyOfNow = useRef(keyOf);
  keyOfNow.current = keyOf;

  useEffect(() => {
    if (!windowed) return;
    const ul = list.current!;
    const follow = (e: FocusEvent) => {
      // A neighbour that holds the focus for a disabled control of the row: the row stays.
      if (e.target instanceof Element && stoodFor(e.target)) return;
      const li = e.target instanceof Element ? e.target.closest("li") : null;
      if (!li || li.parentElement !== ul) {
        kept.current = null;
        return;
      }
      const at = [...ul.children].filter((c) => !c.classList.contains("spacer")).indexOf(li);
      const index = drawn.current[at];
      kept.current = index === undefined ? null : keyOfNow.current(index);
    };
    document.addEventListener("focusin", follow);
    return () => document.removeEventListener("focusin", follow);
  }, [windowed]);

  useEffect(() => {
    if (!windowed) return;
    const ul = list.current!;
    let pending = 0;
    const measure = () => {
      pending = 0;
      const stride = measureStride(ul, run.current);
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
    const stride = measureStride(list.current!, run.current);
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
  const pinned = windowed && kept.current !== null ? findKey(count, keyOf, kept.current) : -1;
  // Runs of rows, each after a spacer for the rows skipped before it.
  const runs: [number, number][] = [[first, last]];
  const before = pinned >= 0 && pinned < first ? 1 : 0;
  if (before) runs.unshift([pinned, pinned + 1]);
  if (pinned >= last) runs.push([pinned, pinned + 1]);
  run.current = [before, before + last - first];
  const children: VNode[] = [];
  const indices: number[] = [];
  let at = 0;
  for (const [from, to] of runs) {
    if (from > at) children.push(spacer((from - at) * stride));
    for (let i = from; i < to; i++) {
      children.push(row(i));
      indices.push(i);
    }
    at = Math.max(at, to);
  }
  if (at < count) children.push(spacer((count - at) * stride));
  drawn.current = indices;
  return (
    <ul class="rows window" ref={list}>
      {children}
    </ul>
  );
}

function spacer(height: number): VNode {
  return <li class="spacer" aria-hidden="true" style={{ height: `${height}px` }} />;
}

function findKey(count: number, keyOf: (index: number) => string, key: string): number {
  for (let i = 0; i < count; i++) if (keyOf(i) === key) return i;
  return -1;
}
