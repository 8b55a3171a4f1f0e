// A modal dialog that is always in the document and shown while `open`; Escape
// and the pad's "back" close it natively, and `onClose` tells the owner.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";

export function Modal(props: { open: boolean; onClose: () => void; label: string; children: ComponentChildren }) {
  const ref = useRef<HTMLDialogElement>(null);
  const { open } = props;
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) dialog.showModal();
    else if (!open && dialog.open) dialog.close();
  }, [open]);
  return (
    <dialog class="modal" ref={ref} aria-label={props.label} onClose={props.onClose}>
      {props.children}
    </dialog>
  );
}
