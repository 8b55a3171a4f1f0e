import type { VersionsProps } from "../../lib/view-props";

export function VersionsView(_props: VersionsProps) {
  return (
    <section class="page">
      <header class="page-head">
        <h1>Versions</h1>
      </header>
    </section>
  );
}
