import { render, screen } from "@testing-library/preact";
import { expect, it, vi } from "vitest";
import { FakeLauncher, settle } from "../../../test/fake";
import { ProfilesView } from "./ProfilesView";

vi.mock("../../lib/labels", async (real) => ({ ...(await real<typeof import("../../lib/labels")>()), mobile: true }));

it("mobile: no version selects, Folder buttons or game data lines", async () => {
  new FakeLauncher({ rom_library: [] });
  const ov = {
    profiles: [{ name: "Mine", version: "latest", dataRoot: "/x", language: "", game: "" }],
    installed: [],
    localBuild: null,
    localOk: false,
    running: [],
    launcherVersion: "0.2.9",
    root: "/data",
  };
  render(<ProfilesView ov={ov} selected="Mine" onSelect={vi.fn()} onRefresh={async () => {}} />);
  await settle();
  expect(screen.queryByLabelText("Mine version")).toBeNull();
  expect(screen.queryByLabelText("Version")).toBeNull();
  expect(screen.queryByTitle("Open profile folder")).toBeNull();
  expect(screen.queryByText("Game data folder")).toBeNull();
  expect(screen.getByLabelText("Mine game")).toBeTruthy();
  expect(screen.getByTitle("Copy profile")).toBeTruthy();
});
