// The launcher's self-update as the frame sees it. Until the update flow
// exists this stands in for it: no check runs and the state stays "idle".
export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "downloading"; version: string; done: number; total: number | null }
  | { kind: "installing"; version: string }
  | { kind: "failed"; message: string };

/** The automatic check at start; settles with the final state. */
export async function startupUpdateCheck(): Promise<UpdateState> {
  return { kind: "idle" };
}

/** The current update state, for the navigation's foot. */
export function useUpdateState(): UpdateState {
  return { kind: "idle" };
}

/** The progress overlay while an update installs. */
export function UpdateOverlay() {
  return null;
}
