// The drawing layer's place until it is built; the window stays see-through.
export default function Desenho() {
  return <div className="pagina-gravacao" data-pagina="desenho" />;
}
