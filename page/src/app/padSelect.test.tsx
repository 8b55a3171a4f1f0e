import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { fireEvent, render, within } from "@testing-library/preact";
import { Failure, FakeLauncher, flush } from "../../test/fake";
import { overview, profile } from "../../test/records";
import { padAction, resetNavigation } from "../nav/navigation";
import { App } from "./App";

// happy-dom lays nothing out: every element gets a box, so the pad finds the controls.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, width: 10, height: 10, x: 0, y: 0, right: 10, bottom: 10, toJSON() {},
  } as DOMRect);
});

afterEach(() => {
  padAction("back", { page: () => {}, back: () => {} }); // a list a failed test left open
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

const listed = () => [...document.querySelectorAll('dialog[open] [role="option"]')].map((o) => o.textContent);
const frame = (over: Record<string, unknown> = {}) =>
  new FakeLauncher({
    overview: overview({ profiles: [profile("Black"), profile("Mine"), profile("Yours")], installed: ["0.2.0", "0.1.0"] }),
    rom_library: [],
    old_saves_pending: false,
    tidy_saves: [],
    take_pending_join: null,
    get_auto_update: false,
    set_profile_version: null,
    cover_art: null,
    list_remote: [],
    saves: [],
    ...over,
  });

/** Profiles, with the pad's list open over Mine's version and moved down once. */
async function listOverMine(fake: FakeLauncher): Promise<HTMLSelectElement> {
  render(<App mobile={false} search="?page=profiles" />);
  await flush();
  const select = document.querySelector<HTMLSelectElement>('select[aria-label="Mine version"]')!;
  select.focus();
  await fake.emit("pad", "confirm");
  await fake.emit("pad", "down");
  return select;
}

test("the list over a row whose profile goes: back hands the focus to the row now in its place", async () => {
  const fake = frame();
  const select = await listOverMine(fake);
  // Mine is deleted elsewhere; the page's refresh takes its row away.
  fake.answer("overview", overview({ profiles: [profile("Black"), profile("Yours")], installed: ["0.2.0", "0.1.0"] }));
  await fake.emit("running-changed", null);
  await flush();
  expect(select.isConnected).toBe(false);
  await fake.emit("pad", "back");
  await flush();
  expect(document.querySelector('dialog[open] [role="listbox"]')).toBeNull();
  expect(document.activeElement).toBe(within(document.querySelector("main")!).getByRole("button", { name: "Yours" }));
  expect(fake.callsOf("set_profile_version")).toEqual([]);
});

test("the list of Play's profiles offers a profile made while it is open, and no longer one deleted", async () => {
  const fake = frame();
  render(<App mobile={false} search="" />);
  await flush();
  const select = within(document.querySelector("main")!).getByRole("combobox") as HTMLSelectElement;
  select.focus();
  await fake.emit("pad", "confirm");
  expect(listed()).toEqual(["Black", "Mine", "Yours"]);
  fake.answer("overview", overview({ profiles: [profile("Black"), profile("Yours"), profile("Made")] }));
  await fake.emit("running-changed", null);
  await flush();
  expect(listed()).toEqual(["Black", "Yours", "Made"]);
  for (const action of ["down", "down", "confirm"]) await fake.emit("pad", action);
  await flush();
  expect(select.value).toBe("Made");
  expect(document.activeElement).toBe(select);
});

test("an overlay over the page closes the list and sets nothing", async () => {
  const fake = frame({ get_auto_update: true });
  const checking = fake.hold("plugin:updater|check");
  const installing = fake.hold("plugin:updater|download_and_install");
  const select = await listOverMine(fake);
  await checking.release({ rid: 7, version: "1.3.0" });
  await flush();
  expect(document.querySelector("main")!.hasAttribute("inert")).toBe(true);
  expect(document.querySelector('dialog[open] [role="listbox"]')).toBeNull();
  await fake.emit("pad", "confirm");
  await flush();
  expect(select.value).toBe("latest");
  expect(fake.callsOf("set_profile_version")).toEqual([]);
  await installing.release(new Failure("no"));
});
