// Placeholder until the silence removal dialog lands here.
// Props: onAplicar(pares), onFechar().
export default function DialogoSilencios() {
  return null;
}
