import { fireEvent, render, screen } from "@testing-library/preact";
import { expect, test } from "vitest";
import { SHIFT_TAB, TAB } from "../../test/keys";
import { Modal } from "./Modal";

function mount() {
  render(
    <Modal open={true} onClose={() => {}} label="Delete Rowan?">
      <h2>Delete Rowan?</h2>
      <div class="buttons">
        <button>Cancel</button>
        <button disabled>Later</button>
        <button>Delete</button>
      </div>
    </Modal>,
  );
  const dialog = document.querySelector("dialog")!;
  return { dialog, cancel: screen.getByText("Cancel"), del: screen.getByText("Delete") };
}

// The engine would take Tab out to the dialog box itself (and, past it, nowhere): the dialog cycles its own controls.
test.each<[string, (p: ReturnType<typeof mount>) => HTMLElement, boolean, (p: ReturnType<typeof mount>) => HTMLElement]>([
  ["Tab on the last control goes to the first", (p) => p.del, false, (p) => p.cancel],
  ["Tab skips a disabled control", (p) => p.cancel, false, (p) => p.del],
  ["Shift+Tab on the first goes to the last", (p) => p.cancel, true, (p) => p.del],
  ["Tab on the dialog box itself goes to its first control", (p) => p.dialog, false, (p) => p.cancel],
  ["Shift+Tab on the dialog box itself goes to its last control", (p) => p.dialog, true, (p) => p.del],
])("%s", (_, from, shiftKey, to) => {
  const parts = mount();
  const start = from(parts);
  if (start === parts.dialog) start.tabIndex = -1;
  start.focus();
  const event = fireEvent.keyDown(start, shiftKey ? SHIFT_TAB : TAB);
  expect(event).toBe(false); // default prevented
  expect(document.activeElement).toBe(to(parts));
});
