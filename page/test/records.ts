// Small launcher records for component tests.
import type { Overview, Profile } from "../src/lib/types";

/** A profile as the launcher lists it; Black and White play their own game. */
export const profile = (name: string, over: Partial<Profile> = {}): Profile => ({
  name,
  version: "latest",
  dataRoot: "",
  language: "",
  game: name === "White" ? "white" : "",
  ...over,
});

/** An overview with the two fixed profiles and nothing installed, changed by `over`. */
export function overview(over: Partial<Overview> = {}): Overview {
  return {
    profiles: [profile("Black"), profile("White")],
    installed: [],
    localBuild: null,
    localOk: false,
    running: [],
    launcherVersion: "0.2.9",
    root: "/data/orvex",
    ...over,
  };
}
