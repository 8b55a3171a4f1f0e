// Small launcher records for component tests.
import type { Overview } from "../src/lib/types";

/** An overview with the two fixed profiles and nothing installed, changed by `over`. */
export function overview(over: Partial<Overview> = {}): Overview {
  return {
    profiles: [
      { name: "Black", version: "latest", dataRoot: "", language: "", game: "" },
      { name: "White", version: "latest", dataRoot: "", language: "", game: "white" },
    ],
    installed: [],
    localBuild: null,
    localOk: false,
    running: [],
    launcherVersion: "0.2.9",
    root: "/data/orvex",
    ...over,
  };
}
