// The map's typing is checked by the page's build (tsc): each line marked below
// must stay an error, or the build fails.
import { expect, test } from "vitest";
import { FakeLauncher } from "../../test/fake";
import { invoke } from "./api";

test("invoke refuses unknown names, unknown or missing keys and wrong types", async () => {
  const fake = new FakeLauncher({ overview: null, rename_profile: null });
  // @ts-expect-error an unknown command
  await invoke("rename_profiles", { from: "a", to: "b" }).catch(() => {});
  // @ts-expect-error an unknown key
  await invoke("rename_profile", { from: "a", to: "b", too: 1 });
  // @ts-expect-error a missing key
  await invoke("rename_profile", { from: "a" });
  // @ts-expect-error a key of the wrong type
  await invoke("set_profile_game", { name: "a", game: "red" }).catch(() => {});
  // @ts-expect-error a command that takes arguments given none
  await invoke("rename_profile");
  // A command without arguments may leave them out.
  await invoke("overview");
  expect(fake.calls.map((c) => c.cmd)).toEqual([
    "rename_profiles", "rename_profile", "rename_profile", "set_profile_game", "rename_profile", "overview",
  ]);
  expect(fake.calls.at(-1)!.args).toEqual({});
});
