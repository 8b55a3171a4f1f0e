import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { fireEvent, render, within } from "@testing-library/preact";
import { FakeLauncher, flush } from "../../test/fake";
import { overview, profile } from "../../test/records";
import { resetNavigation } from "../nav/navigation";
import { App } from "./App";

// happy-dom lays nothing out: every element gets a box, so the pad finds the controls.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, width: 10, height: 10, x: 0, y: 0, right: 10, bottom: 10, toJSON() {},
  } as DOMRect);
});

afterEach(() => {
  resetNavigation();
  vi.restoreAllMocks();
});

test("the pad chooses the join dialog's profile: the dialog plays the one chosen", async () => {
  const fake = new FakeLauncher({
    overview: overview({ profiles: [profile("Black"), profile("White"), profile("Rowan", { version: "0.2.0" })] }),
    rom_library: [],
    old_saves_pending: false,
    tidy_saves: [],
    take_pending_join: "ABC123",
    get_auto_update: false,
    play: { version: "0.2.0" },
    list_remote: [],
    saves: [],
    cover_art: null,
  });
  render(<App mobile={false} search="?page=profiles" />);
  await flush();
  const dialog = document.querySelector<HTMLDialogElement>('dialog[aria-label="Join game ABC123"]')!;
  expect(dialog.open).toBe(true);
  const select = within(dialog).getByRole("combobox") as HTMLSelectElement;
  select.focus();
  await fake.emit("pad", "confirm");
  const list = document.querySelector('dialog[open] [role="listbox"]')!;
  expect([...list.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual([
    "Black (Latest)",
    "White (Latest)",
    "Rowan (0.2.0)",
  ]);
  for (const action of ["down", "down", "confirm"]) await fake.emit("pad", action);
  await flush();
  expect(select.value).toBe("Rowan");
  expect(document.activeElement).toBe(select);
  expect(dialog.open).toBe(true);
  fireEvent.click(within(dialog).getByText("Join"));
  await flush();
  expect(fake.callsOf("play")).toEqual([{ name: "Rowan", join: "ABC123", layout: "classic" }]);
});
