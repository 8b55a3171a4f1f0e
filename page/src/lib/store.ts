// The page-wide stores: one value each, its watchers, and one reset for all of
// them (a test is one page life; the set-up calls resetStores once).
import { useLayoutEffect, useState } from "preact/hooks";

export type Store<T> = {
  get(): T;
  /** A value, or a function of the current value; watchers hear of every change. */
  set(next: T | ((now: T) => T)): void;
  /** Calls `watch` with the value after every change; gives the unsubscribe. */
  subscribe(watch: (value: T) => void): () => void;
};

const resets: (() => void)[] = [];

export function store<T>(initial: T): Store<T> {
  let value = initial;
  const watchers = new Set<(value: T) => void>();
  const s: Store<T> = {
    get: () => value,
    set(next) {
      const v = typeof next === "function" ? (next as (now: T) => T)(value) : next;
      if (Object.is(v, value)) return;
      value = v;
      // A copy: a watcher may unsubscribe (or subscribe another) while it is told.
      for (const watch of [...watchers]) watch(value);
    },
    subscribe(watch) {
      watchers.add(watch);
      return () => void watchers.delete(watch);
    },
  };
  resets.push(() => s.set(initial));
  return s;
}

/** The store's value, drawing the component again after every change. */
export function useStore<T>(s: Store<T>): T {
  const [value, setValue] = useState(s.get);
  // Subscribed during the commit, so nothing set right after mounting is missed.
  useLayoutEffect(() => {
    setValue(() => s.get());
    return s.subscribe((v) => setValue(() => v));
  }, [s]);
  return value;
}

/** For tests: every store back to its first value, its watchers told. */
export function resetStores() {
  for (const reset of resets) reset();
}
