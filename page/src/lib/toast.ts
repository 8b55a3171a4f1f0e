// Short notices at the bottom of the window. The store lives here so that any
// module can post one; the app frame's notice layer draws them.
import { store } from "./store";

export type Toast = { id: number; text: string; bad: boolean };

export const TOAST_MS = 2500;
export const BAD_TOAST_MS = 6000;

/** The notices showing, oldest first, and the next notice's number. */
export const toasts = store<{ list: readonly Toast[]; next: number }>({ list: [], next: 0 });

// The removals still to come, so that a page life's end (a test's) can end them too.
const removals = new Set<ReturnType<typeof setTimeout>>();

/** Shows a notice: 2.5 s, or 6 s in the failure colour when bad. */
export function toast(text: string, bad = false) {
  const id = toasts.get().next;
  toasts.set(({ list }) => ({ list: [...list, { id, text, bad }], next: id + 1 }));
  const removal = setTimeout(
    () => {
      removals.delete(removal);
      toasts.set((now) => ({ ...now, list: now.list.filter((t) => t.id !== id) }));
    },
    bad ? BAD_TOAST_MS : TOAST_MS,
  );
  removals.add(removal);
}

/** For tests: ends every pending removal, which would otherwise fire into a later page life or after the last. */
export function endToastRemovals() {
  for (const removal of removals) clearTimeout(removal);
  removals.clear();
}

export function currentToasts(): readonly Toast[] {
  return toasts.get().list;
}
