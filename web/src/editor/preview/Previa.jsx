// Placeholder until the preview player lands here.
export default function Previa() {
  return <div className="ed-previa-vazia" />;
}
