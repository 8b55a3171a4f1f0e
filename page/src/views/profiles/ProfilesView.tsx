import type { ProfilesProps } from "../../lib/view-props";

export function ProfilesView(_props: ProfilesProps) {
  return (
    <section class="page">
      <header class="page-head">
        <h1>Profiles</h1>
      </header>
    </section>
  );
}
