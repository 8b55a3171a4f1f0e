// The version installs started from this page, remembered for the page's life
// and shared by the views that install (Play's update, Versions' rows): an
// install goes on when the user leaves the view, and no view may offer a second
// install while one runs, whichever view started it.
import { useLayoutEffect, useRef } from "preact/hooks";
import { store, useStore } from "./store";

// Each running install with its mark, so only that install's end clears its tag.
type Running = readonly { tag: string; mark: symbol }[];
const installs = store<Running>([]);

// The tags of each list, made once per list so that a view's value only changes with it.
const tagLists = new WeakMap<Running, readonly string[]>();
function tagsOf(list: Running): readonly string[] {
  let tags = tagLists.get(list);
  if (!tags) {
    tags = list.map((r) => r.tag);
    tagLists.set(list, tags);
  }
  return tags;
}

/** The tags being installed, oldest first. */
export function runningInstalls(): readonly string[] {
  return tagsOf(installs.get());
}

/** Marks `tag` as installing until the returned function is called. */
export function beginInstall(tag: string): () => void {
  const mark = Symbol(tag);
  installs.set((list) =>
    list.some((r) => r.tag === tag) ? list.map((r) => (r.tag === tag ? { tag, mark } : r)) : [...list, { tag, mark }],
  );
  return () => installs.set((list) => (list.some((r) => r.mark === mark) ? list.filter((r) => r.mark !== mark) : list));
}

/**
 * The running installs' tags, following their changes; `onEnd` is told of each
 * install that ends while the component lives (after the installer's own work,
 * so the release-list cache is as fresh as that install made it).
 */
export function useRunningInstalls(onEnd?: (tag: string) => void): readonly string[] {
  const ended = useRef(onEnd);
  ended.current = onEnd;
  useLayoutEffect(() => {
    let before = installs.get();
    return installs.subscribe((now) => {
      // A mark only ever stands beside its own tag: a tag gone means its install ended.
      for (const { tag } of before) {
        if (!now.some((r) => r.tag === tag)) ended.current?.(tag);
      }
      before = now;
    });
  }, []);
  return tagsOf(useStore(installs));
}
