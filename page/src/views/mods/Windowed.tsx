// A long list that draws only the rows in and near its scrolled area. Short
// lists are drawn whole. Rows must all be one height (the stylesheet fixes it).
import type { VNode } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

/** Lists longer than this are windowed: a few thousand rows cost a long task to draw. */
export const WINDOW_FROM = 150;
const OVERSCAN = 10;
// Until measured: about one row of the stylesheet and one window's height.
const GUESS_ROW = 56;
const GUESS_HEIGHT = 900;

type Area = { top: number; height: number; stride: number };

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
      const rows = ul.querySelectorAll<HTMLElement>(":scope > li:not(.spacer)");
      const stride = rows.length > 1 ? rows[1].offsetTop - rows[0].offsetTop : 0;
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

  // The row height is measured again whenever the rows are redrawn.
  useEffect(() => {
    if (!windowed) return;
    const rows = list.current!.querySelectorAll<HTMLElement>(":scope > li:not(.spacer)");
    const stride = rows.length > 1 ? rows[1].offsetTop - rows[0].offsetTop : 0;
    if (stride > 0 && stride !== area.stride) setArea((old) => ({ ...old, stride }));
  });

  let first = 0;
  let last = count;
  if (windowed) {
    const stride = area.stride || GUESS_ROW;
    const height = area.height || GUESS_HEIGHT;
    first = Math.max(0, Math.floor(area.top / stride) - OVERSCAN);
    last = Math.min(count, Math.ceil((area.top + height) / stride) + OVERSCAN);
  }
  const stride = area.stride || GUESS_ROW;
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
