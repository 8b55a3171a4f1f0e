// The frame's current page, and the focus across a switch: one that takes away
// the control with the focus (the view's own, or a frame dialog's) hands it to
// the new view, to its first control inside `into` (a selector; empty for the
// whole view), else, when `into` finds nothing or nothing there can take it,
// to its page's button in the navigation. `PAGE_BUTTON` goes straight to that
// button: a pad switch must not land on a view's first control, which may act
// at once (a version's Remove), on the next "confirm".
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { focusFirst } from "../lib/hooks";
import type { PageId } from "../lib/view-props";

export const PAGE_BUTTON = "nav";

export type SwitchTo = (next: PageId | ((current: PageId) => PageId), into: string | null) => void;

export function usePageFocus(first: () => PageId): [page: PageId, switchTo: SwitchTo, main: { current: HTMLElement | null }] {
  const [page, setPage] = useState<PageId>(first);
  const main = useRef<HTMLElement>(null);
  const aim = useRef<string | null>(null);
  const switchTo = useMemo<SwitchTo>(
    () => (next, into) => {
      aim.current = into;
      setPage(next);
    },
    [],
  );
  // Before the view's first loads, which may disable the control for a moment (it keeps the focus then).
  useLayoutEffect(() => {
    const into = aim.current;
    aim.current = null;
    const area = main.current;
    if (into === null || !area) return;
    const own = document.querySelector('nav [aria-current="true"]');
    if (into === PAGE_BUTTON) {
      if (own) focusFirst(own);
      return;
    }
    const scope = into ? area.querySelector(into) : area;
    if (!(scope && focusFirst(scope)) && own) focusFirst(own);
  }, [page]);
  return [page, switchTo, main];
}
