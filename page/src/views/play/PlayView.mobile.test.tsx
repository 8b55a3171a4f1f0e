import { fireEvent, render, screen } from "@testing-library/preact";
import { expect, it, vi } from "vitest";
import { FakeLauncher, settle } from "../../../test/fake";
import type { Overview } from "../../lib/types";
import { PlayView } from "./PlayView";

vi.mock("../../lib/labels", async (real) => ({ ...(await real<typeof import("../../lib/labels")>()), mobile: true }));

const ov: Overview = {
  profiles: [{ name: "Black", version: "0.2.5", dataRoot: "", language: "", game: "" }],
  installed: ["0.2.5"],
  localBuild: null,
  localOk: false,
  running: [],
  launcherVersion: "0.2.9",
  root: "/data",
};

it("mobile: one Play button with the one-screen layout, no saves folder button", async () => {
  const fake = new FakeLauncher({
    cover_art: null,
    list_remote: [],
    saves: [],
    rom_library: [{ path: "/b.nds", game: "black", language: "English", status: "verified", name: null, inUse: false }],
    play: { version: "0.2.5" },
  });
  const noop = async () => {};
  render(
    <PlayView ov={ov} selected="Black" current={ov.profiles[0]} onSelect={vi.fn()} onRefresh={noop} onGoto={vi.fn()} onNeedRom={vi.fn()} />,
  );
  await settle();
  expect(screen.queryByText("Remaster")).toBeNull();
  expect(screen.queryByText("Open saves folder")).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Play" }));
  for (let i = 0; i < 3; i++) await settle();
  expect(fake.callsOf("play")).toEqual([{ name: "Black", join: null, layout: "one" }]);
});
