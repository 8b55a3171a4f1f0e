import { act, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { expect, test } from "vitest";
import { settle } from "../../test/fake";
import { SHIFT_TAB, TAB } from "../../test/keys";
import { useAction } from "../lib/hooks";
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

/** A list whose rows' buttons ask a question once an answer comes; the buttons are busy meanwhile. */
function Asking({ rows, answer }: { rows: string[]; answer: Promise<void> }) {
  const [busy, run] = useAction();
  const [asking, setAsking] = useState(false);
  const ask = () =>
    run(async () => {
      await answer;
      setAsking(true);
    });
  return (
    <>
      <nav>
        <button aria-current="true">Page</button>
      </nav>
      <section class="page">
        <ul>
          {rows.map((row) => (
            <li key={row}>
              <button disabled={busy} onClick={ask}>
                Ask {row}
              </button>
            </li>
          ))}
        </ul>
      </section>
      <Modal open={asking} onClose={() => setAsking(false)} label="Sure?">
        <button onClick={() => setAsking(false)}>Cancel</button>
      </Modal>
    </>
  );
}

// A neighbour held the focus for the busy button before the dialog opened: the
// dialog still gives it back there, or where the focus keeper sends it when the
// button went away meanwhile.
test.each<[string, string[], string]>([
  ["the button itself", ["a", "b", "c"], "Ask b"],
  ["the row now in its place when its row went", ["a", "c"], "Ask c"],
  ["the page's navigation button when the list was emptied", [], "Page"],
])("a dialog opened after an action gives the focus back to %s", async (_, after, focused) => {
  let answered = () => {};
  const answer = new Promise<void>((done) => (answered = done));
  const view = render(<Asking rows={["a", "b", "c"]} answer={answer} />);
  const pressed = screen.getByText("Ask b");
  pressed.focus();
  fireEvent.click(pressed);
  await settle();
  // Every row's button is busy: the page's navigation button holds the focus meanwhile.
  expect(document.activeElement).toBe(screen.getByText("Page"));
  await act(async () => answered());
  await settle();
  const dialog = document.querySelector("dialog")!;
  expect(dialog.open).toBe(true);
  view.rerender(<Asking rows={after} answer={answer} />);
  await settle();
  fireEvent.click(screen.getByText("Cancel"));
  await settle();
  expect(dialog.open).toBe(false);
  expect(document.activeElement).toBe(screen.getByText(focused));
});
