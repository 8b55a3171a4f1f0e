// Which open dialog is in front. Modal dialogs stack in the order they opened,
// which the document's order does not tell (a frame dialog may open over a
// view's), so the opening order is followed as the `open` attributes change.

let opened: HTMLDialogElement[] = [];
let observer: MutationObserver | null = null;
const watchers = new Set<() => void>();

function note(records: MutationRecord[]) {
  for (const { target } of records) {
    if (!(target instanceof HTMLDialogElement)) continue;
    opened = opened.filter((d) => d !== target);
    if (target.open) opened.push(target);
  }
}

function follow() {
  if (observer) return;
  // Those already open when following starts count in the document's order.
  opened = [...document.querySelectorAll<HTMLDialogElement>("dialog[open]")];
  observer = new MutationObserver((records) => {
    note(records);
    for (const watch of [...watchers]) watch();
  });
  observer.observe(document.documentElement, { subtree: true, attributes: true, attributeFilter: ["open"] });
}

/** The open dialogs, the one in front last. */
export function openDialogs(): HTMLDialogElement[] {
  follow();
  note(observer!.takeRecords());
  opened = opened.filter((d) => d.open && d.isConnected);
  return [...opened];
}

export function frontDialog(): HTMLDialogElement | null {
  return openDialogs().at(-1) ?? null;
}

/** Calls `watch` after dialogs open or close; gives the unsubscribe. */
export function watchDialogs(watch: () => void): () => void {
  follow();
  watchers.add(watch);
  return () => void watchers.delete(watch);
}
