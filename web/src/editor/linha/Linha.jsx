// Placeholder until the timeline lands here.
export default function Linha() {
  return <div className="ed-linha-vazia" />;
}
