// The launcher's self-update as the Settings view uses it.
import { currentUpdate, useUpdate, type UpdateState } from "../../update";

export {
  checkForUpdate,
  readAutoUpdate,
  readPreReleases,
  writeAutoUpdate,
  writePreReleases,
  type UpdateState,
} from "../../update";

export function updateState(): UpdateState {
  return currentUpdate().state;
}

export function useUpdateState(): UpdateState {
  return useUpdate().state;
}
