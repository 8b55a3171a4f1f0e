// The version install started from this page, remembered for the page's life:
// an install goes on when the user leaves the view, and a later visit must not
// offer a second install while it runs.
import { useEffect, useState } from "preact/hooks";

let running: string | null = null;
const watchers = new Set<(tag: string | null) => void>();

function publish() {
  for (const watch of watchers) watch(running);
}

/** The tag being installed, or null. */
export function runningInstall(): string | null {
  return running;
}

/** Marks `tag` as installing until the returned function is called. */
export function beginInstall(tag: string): () => void {
  running = tag;
  publish();
  return () => {
    if (running === tag) {
      running = null;
      publish();
    }
  };
}

/** The running install's tag, following its changes. */
export function useRunningInstall(): string | null {
  const [tag, setTag] = useState(running);
  useEffect(() => {
    setTag(running);
    watchers.add(setTag);
    return () => {
      watchers.delete(setTag);
    };
  }, []);
  return tag;
}

/** For tests: a page life per test. */
export function resetInstalls() {
  running = null;
  publish();
}
