// Short notices at the bottom of the window. The store lives here so that any
// module can post one; the app frame's notice layer draws them.

export type Toast = { id: number; text: string; bad: boolean };

export const TOAST_MS = 2500;
export const BAD_TOAST_MS = 6000;

let toasts: Toast[] = [];
let nextId = 0;
const watchers = new Set<(list: Toast[]) => void>();

function publish() {
  for (const watch of watchers) watch(toasts);
}

/** Shows a notice: 2.5 s, or 6 s in the failure colour when bad. */
export function toast(text: string, bad = false) {
  const id = nextId++;
  toasts = [...toasts, { id, text, bad }];
  publish();
  setTimeout(
    () => {
      toasts = toasts.filter((t) => t.id !== id);
      publish();
    },
    bad ? BAD_TOAST_MS : TOAST_MS,
  );
}

export function currentToasts(): Toast[] {
  return toasts;
}

/** Calls `watch` with the whole list after every change; gives the unsubscribe. */
export function watchToasts(watch: (list: Toast[]) => void): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

/** For tests: a page life per test. */
export function resetToasts() {
  toasts = [];
  nextId = 0;
  publish();
}
