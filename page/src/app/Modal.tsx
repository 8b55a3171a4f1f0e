// The page's one modal dialog: always in the document and shown while `open`;
// Escape and the pad's "back" close it natively, and `onClose` tells the owner.
// When it closes, the focus goes back to the control that opened it, or, when
// that control went away meanwhile (its row removed), to its row's neighbour.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { refocus, spotOf, type Spot } from "../lib/hooks";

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
  return (
    <dialog class="modal" ref={ref} aria-label={props.label} onClose={props.onClose}>
      {props.children}
    </dialog>
  );
}
