// The version installs started from this page, remembered for the page's life
// and shared by the views that install (Play's update, Versions' rows): an
// install goes on when the user leaves the view, and no view may offer a second
// install while one runs, whichever view started it.
import { useEffect, useRef, useState } from "preact/hooks";

type Watcher = { changed: (tags: readonly string[]) => void; ended: (tag: string) => void };

// Tag -> the mark of the install that holds it, so only that install's end clears it.
const running = new Map<string, symbol>();
let tags: readonly string[] = [];
const watchers = new Set<Watcher>();

function publish(ended: string | null) {
  tags = [...running.keys()];
  for (const watch of [...watchers]) {
    watch.changed(tags);
    if (ended !== null) watch.ended(ended);
  }
}

/** The tags being installed, oldest first. */
export function runningInstalls(): readonly string[] {
  return tags;
}

/** Marks `tag` as installing until the returned function is called. */
export function beginInstall(tag: string): () => void {
  const mark = Symbol(tag);
  running.set(tag, mark);
  publish(null);
  return () => {
    if (running.get(tag) === mark) {
      running.delete(tag);
      publish(tag);
    }
  };
}

/**
 * The running installs' tags, following their changes; `onEnd` is told of each
 * install that ends while the component lives (after the installer's own work,
 * so the release-list cache is as fresh as that install made it).
 */
export function useRunningInstalls(onEnd?: (tag: string) => void): readonly string[] {
  const [now, setNow] = useState(tags);
  const ended = useRef(onEnd);
  ended.current = onEnd;
  useEffect(() => {
    const watch: Watcher = { changed: setNow, ended: (tag) => ended.current?.(tag) };
    setNow(tags);
    watchers.add(watch);
    return () => {
      watchers.delete(watch);
    };
  }, []);
  return now;
}

/** For tests: a page life per test. */
export function resetInstalls() {
  running.clear();
  publish(null);
}
