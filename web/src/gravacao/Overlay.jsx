// The region overlay's place until it is built; the window stays see-through.
export default function Overlay() {
  return <div className="pagina-gravacao" data-pagina="overlay" />;
}
