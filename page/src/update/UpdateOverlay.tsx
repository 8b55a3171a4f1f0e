// The progress overlay of the launcher's self-update, over the whole window while
// the update downloads and installs.
import { useStore } from "../lib/store";
import { barPercent, update, type UpdateView } from "./update";

/** The update state and the overlay flag, kept current. */
export function useUpdate(): UpdateView {
  return useStore(update);
}

export function UpdateOverlay() {
  const { state, overlay } = useUpdate();
  if (!overlay || (state.kind !== "downloading" && state.kind !== "installing")) return null;
  const percent = barPercent(state);
  const text = state.kind === "downloading" ? `Downloading version ${state.version}` : `Installing version ${state.version}`;
  return (
    <div class="overlay" role="status">
      <div class="window overlay-box">
        <h2>Updating launcher</h2>
        <p>{text}</p>
        <div class="bar">
          {percent === null ? (
            <div class="fill sliding" />
          ) : (
            <div class="fill" style={{ width: `${percent}%` }} />
          )}
        </div>
      </div>
    </div>
  );
}
