// A dialog that opens when an action's answer comes: the action's control was
// disabled meanwhile and a neighbour held the focus for it, so the dialog finds
// the focus there. Closed, it gives the focus back to that control.
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { fireEvent, render, within } from "@testing-library/preact";
import { FakeLauncher, flush } from "../../test/fake";
import { overview, profile } from "../../test/records";
import { resetNavigation } from "../nav/navigation";
import { App } from "./App";
import { mountNotices } from "./notices";

beforeAll(() => mountNotices());

afterEach(() => {
  resetNavigation();
  vi.restoreAllMocks();
});

// happy-dom lays nothing out: every element gets a box, so the pad finds the controls.
const boxes = () =>
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, width: 10, height: 10, x: 0, y: 0, right: 10, bottom: 10, toJSON() {},
  } as DOMRect);

type Close = (dialog: HTMLDialogElement, fake: FakeLauncher) => Promise<void> | void;
const CLOSINGS: [string, Close][] = [
  // Escape and the pad's back both close the dialog itself.
  ["Escape", (dialog) => dialog.close()],
  ["the pad's back", (_, fake) => fake.emit("pad", "back")],
  ["Not now", (dialog) => void fireEvent.click(within(dialog).getByText("Not now"))],
];

test.each(CLOSINGS)("Play with no image for the profile: the need-ROM dialog closed by %s gives the focus back to Play", async (_, close) => {
  boxes();
  const fake = new FakeLauncher({
    overview: overview({ profiles: [profile("Black"), profile("White")], installed: ["0.1.5"] }),
    rom_library: [],
    old_saves_pending: false,
    tidy_saves: [],
    take_pending_join: null,
    get_auto_update: false,
    cover_art: null,
    list_remote: [],
    saves: [],
  });
  render(<App mobile={false} search="" />);
  await flush();
  const start = within(document.querySelector("main")!).getByRole("button", { name: "Play" });
  const checking = fake.hold("rom_library");
  for (let round = 0; round < 2; round++) {
    start.focus();
    await fake.emit("pad", "confirm");
    await flush();
    expect((start as HTMLButtonElement).disabled).toBe(true);
    // The check disables the button: its neighbour, the profile's select, holds the focus meanwhile.
    expect(document.activeElement).toBe(document.querySelector("main .play-profile select"));
    await checking.release([]);
    await flush();
    const dialog = document.querySelector<HTMLDialogElement>('dialog[aria-label="Add Kelvari Black"]')!;
    expect(dialog.open).toBe(true);
    await close(dialog, fake);
    await flush();
    expect(dialog.open).toBe(false);
    expect(document.activeElement).toBe(start);
  }
  expect(fake.callsOf("play")).toEqual([]);
});
