// The page's one modal dialog: always in the document and shown while `open`;
// Escape and the pad's "back" close it natively, and `onClose` tells the owner.
// When it closes, the focus goes back to the control that opened it, or, when
// that control went away meanwhile (its row removed), to its row's neighbour;
// while that control is busy (disabled), a neighbour holds the focus for it. A
// dialog that opens when an action's answer comes, while the action's disabled
// control has a neighbour holding the focus for it (or the engine took it to the
// page), counts that control as its opener.
// Tab and Shift+Tab cycle among its controls: the engine would stop on the
// dialog box itself.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { actionsStarted, controlsOf, focusHolder, pressedSpot, refocus, spotOf, stoodFor, type Spot } from "../lib/hooks";
import { isTab } from "../lib/keys";

export function Modal(props: { open: boolean; onClose: () => void; label: string; children: ComponentChildren }) {
  const ref = useRef<HTMLDialogElement>(null);
  const opener = useRef<Spot | null>(null);
  // The neighbour that holds the focus while the opener is disabled.
  const holder = useRef<Element | null>(null);
  // The actions started when it closed: the user's next one ends the care for the focus.
  const closedAt = useRef(0);
  const { open } = props;
  const closed = () => (closedAt.current = actionsStarted());
  const giveBack = (spot: Spot) => {
    refocus(spot, holder.current);
    const now = document.activeElement;
    holder.current = now !== spot.control && spot.control.isConnected ? now : null;
  };
  // Before the owner's layout effects: a frame that moves the focus elsewhere when
  // the dialog closes finds the page no longer inert.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      // A neighbour that holds the focus for a disabled control: the engine gives it
      // back the focus when the dialog closes, and it stands in for the control still.
      const active = document.activeElement;
      const stood = stoodFor(active);
      opener.current = stood ?? spotOf(active) ?? pressedSpot();
      holder.current = stood ? active : null;
      dialog.showModal();
    } else if (!open && dialog.open) {
      dialog.close();
      closed();
      if (opener.current) giveBack(opener.current);
    }
  }, [open]);
  // The owner draws again when its action after the dialog ends (the row's
  // removal among them): the focus is put back until the user moves it or
  // starts another action.
  useLayoutEffect(() => {
    const spot = opener.current;
    if (open || !spot || ref.current?.open) return;
    if (actionsStarted() !== closedAt.current) {
      opener.current = null;
      return;
    }
    // A control of the closed dialog keeps the focus until the engine's next update.
    const active = focusHolder();
    if (active && active !== spot.control && active !== holder.current) opener.current = null;
    else giveBack(spot);
  });
  const onClose = () => {
    closed();
    props.onClose();
  };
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
    <dialog class="modal" ref={ref} aria-label={props.label} onClose={onClose} onKeyDown={onKeyDown}>
      {props.children}
    </dialog>
  );
}
