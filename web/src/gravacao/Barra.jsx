// The recording bar's place until it is built; the window stays see-through.
export default function Barra() {
  return <div className="pagina-gravacao" data-pagina="barra" />;
}
