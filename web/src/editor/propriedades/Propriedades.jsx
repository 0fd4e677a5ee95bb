// Placeholder until the properties panel lands here.
export default function Propriedades() {
  return null;
}
