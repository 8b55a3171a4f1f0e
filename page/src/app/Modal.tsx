// The page's one modal dialog: always in the document and shown while `open`;
// Escape and the pad's "back" close it natively, and `onClose` tells the owner.
// When it closes, the focus goes back to the control that opened it, or, when
// that control went away meanwhile (its row removed), to its row's neighbour.
// Tab and Shift+Tab cycle among its controls: the engine would stop on the
// dialog box itself.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { controlsOf, refocus, spotOf, type Spot } from "../lib/hooks";
import { isTab } from "../lib/keys";

export function Modal(props: { open: boolean; onClose: () => void; label: string; children: ComponentChildren }) {
  const ref = useRef<HTMLDialogElement>(null);
  const opener = useRef<Spot | null>(null);
  const { open } = props;
  // Before the owner's layout effects: a frame that moves the focus elsewhere when
  // the dialog closes finds the page no longer inert.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      opener.current = spotOf(document.activeElement);
      dialog.showModal();
    } else if (!open && dialog.open) {
      dialog.close();
      if (opener.current) refocus(opener.current);
    }
  }, [open]);
  // The owner draws again when its action after the dialog ends (the row's
  // removal among them): the focus is put back until it is somewhere.
  useLayoutEffect(() => {
    const spot = opener.current;
    if (open || !spot || ref.current?.open) return;
    const active = document.activeElement;
    if (active && active !== document.body && active !== spot.control) opener.current = null;
    else refocus(spot);
  });
  const onKeyDown = (e: KeyboardEvent) => {
    if (!isTab(e) || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || !ref.current) return;
    e.preventDefault();
    const controls = controlsOf(ref.current);
    if (controls.length === 0) return;
    const n = controls.length;
    const step = e.shiftKey ? -1 : 1;
    // From the dialog box itself, Tab starts at the first control and Shift+Tab at the last.
    let at = controls.indexOf(document.activeElement as HTMLElement);
    if (at < 0) at = e.shiftKey ? n : -1;
    // A control that is not drawn refuses the focus: the next one is tried.
    for (let k = 1; k <= n; k++) {
      const el = controls[(((at + k * step) % n) + n) % n];
      el.focus();
      if (document.activeElement === el) return;
    }
  };
  return (
    <dialog class="modal" ref={ref} aria-label={props.label} onClose={props.onClose} onKeyDown={onKeyDown}>
      {props.children}
    </dialog>
  );
}
