// Placeholder until the library panel lands here.
export default function Biblioteca() {
  return null;
}
